// A large CI log read through the stream form: it reaches its destination
// while it arrives, never held whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

// Resident memory of this process now, in bytes.
long residentBytes() {
  std::ifstream f("/proc/self/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The log's byte at `offset`: lines of 64 characters.
char logByte(std::size_t offset) { return offset % 64 == 63 ? '\n' : static_cast<char>('a' + (offset / 64) % 26); }

TEST(ActionsLogs, HundredMegabyteLogStreamsToAFileInFlatMemory) {
  constexpr std::size_t kSize = 100u << 20;

  // The storage host makes the log as it sends it, so the test itself
  // never holds it either.
  httplib::Server storage;
  std::atomic<bool> storageSawCredentials{false};
  storage.Get("/logs/42", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Authorization") || req.has_header("Sudo")) storageSawCredentials = true;
    res.set_content_provider(kSize, "text/plain", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      char buf[64 * 1024];
      std::size_t n = std::min(length, sizeof buf);
      for (std::size_t i = 0; i < n; ++i) buf[i] = logByte(offset + i);
      return sink.write(buf, n);
    });
  });
  int port = storage.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { storage.listen_after_bind(); });

  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/repos/o/r/actions/jobs/42/logs",
              testing::Reply::Redirect(302, "http://127.0.0.1:" + std::to_string(port) + "/logs/42?sig=s"));
  auto tc = transport::New(forge.URL(), "tok", false);
  auto c = *NewClient(forge.URL(),
                      {SetHTTPClient(tc.API()), SetStorageHTTPClient(tc.Storage().API()), SetVornaVersion("")});

  auto dir = std::filesystem::temp_directory_path() / ("vn-actions-log-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto dest = dir / "job-42.log";
  int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);

  // The first request loads the HTTP library; measure after it.
  (void)c->GetRepoActionRun(Context(), "o", "r", 1);
  long before = residentBytes();
  long peak = before;
  auto a = c->Actions.GetRepoRunJobLogsReader(Context(), "o", "r", 42);
  ASSERT_FALSE(a.Err) << a.Err.Message();
  std::vector<char> buf(64 * 1024);
  std::size_t total = 0, wrong = 0, sinceSample = 0;
  for (;;) {
    auto n = a.Value->Read(buf.data(), buf.size());
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    if (*n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) wrong += buf[i] != logByte(total + i);
    ASSERT_EQ(::write(fd, buf.data(), *n), static_cast<ssize_t>(*n));
    total += *n;
    sinceSample += *n;
    if (sinceSample >= (1u << 20)) {
      peak = std::max(peak, residentBytes());
      sinceSample = 0;
    }
  }
  peak = std::max(peak, residentBytes());
  EXPECT_FALSE(a.Value->Close());
  ::close(fd);

  EXPECT_EQ(total, kSize);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(std::filesystem::file_size(dest), kSize);
  EXPECT_FALSE(storageSawCredentials);
  // A small fraction of the log's 100 MB: only the transfer's own buffers.
  if (!vn::testing::kAddressSanitizer) {
    EXPECT_LT(peak - before, 24l << 20) << "resident memory grew by " << (peak - before) / 1024 << " KB";
  }

  storage.stop();
  serving.join();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vn::sdk
