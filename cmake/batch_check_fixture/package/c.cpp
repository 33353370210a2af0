namespace fixture {

int Limit() { return 30; }

}  // namespace fixture
