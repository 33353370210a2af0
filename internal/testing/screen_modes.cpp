#include "internal/testing/screen_modes.h"

#include <cctype>
#include <vector>

namespace vn::testing {

namespace {

// The private modes (CSI ? N h / l) that matter once a program is gone,
// by the name they are reported under; several numbers share a name. Mode
// 25 shows the cursor when set: it is read inverted, as "cursor hidden".
const std::map<int, std::string>& privateModes() {
  static const std::map<int, std::string> modes = {
      {1, "application cursor keys"}, {9, "mouse reporting"},     {25, "cursor hidden"},     {47, "alternate screen"},
      {1047, "alternate screen"},     {1049, "alternate screen"}, {1000, "mouse reporting"}, {1001, "mouse reporting"},
      {1002, "mouse reporting"},      {1003, "mouse reporting"},  {1005, "mouse encoding"},  {1006, "mouse encoding"},
      {1015, "mouse encoding"},       {2004, "bracketed paste"},
  };
  return modes;
}

}  // namespace

void ScreenModes::set(const std::string& mode, bool value) {
  on_[mode] = value;
  if (value) ever_[mode] = true;
}

bool ScreenModes::everOn(const std::string& mode) const { return ever_.count(mode) != 0; }

std::string ScreenModes::changed() const {
  std::string out;
  for (const auto& [mode, value] : on_)
    if (value) out += mode + "\n";
  return out;
}

ScreenModes ScreenModes::After(std::string_view s) {
  ScreenModes m;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b' || i + 1 >= s.size()) continue;
    const char next = s[i + 1];
    if (next == '=') {
      m.set("application keypad", true);
      ++i;
      continue;
    }
    if (next == '>') {
      m.set("application keypad", false);
      ++i;
      continue;
    }
    if (next == 'c') {  // a full reset
      m.on_.clear();
      ++i;
      continue;
    }
    if (next != '[') continue;
    std::size_t j = i + 2;
    const bool priv = j < s.size() && s[j] == '?';
    if (priv) ++j;
    std::vector<int> params{0};
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) {
      if (s[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (s[j] - '0');
      }
      ++j;
    }
    if (j >= s.size()) break;
    const char final = s[j];
    i = j;
    if (!priv || (final != 'h' && final != 'l')) continue;
    for (int p : params) {
      auto it = privateModes().find(p);
      if (it == privateModes().end()) continue;
      const bool high = final == 'h';
      m.set(it->second, p == 25 ? !high : high);
    }
  }
  return m;
}

}  // namespace vn::testing
