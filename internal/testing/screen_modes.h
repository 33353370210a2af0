// The modes a terminal is left in by what was written to it, read as a
// terminal emulator reads them: the alternate screen, the cursor's
// visibility, mouse reporting, bracketed paste and the keypad modes.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vn::testing {

class ScreenModes {
 public:
  // Reads what was written, from a terminal in its default modes.
  static ScreenModes After(std::string_view written);

  // Mode name to whether it is on; a name that is absent is off.
  const std::map<std::string, bool>& on() const { return on_; }
  // Whether the mode was switched on at any point.
  bool everOn(const std::string& mode) const;
  // The modes that are not as a fresh terminal has them, one per line.
  std::string changed() const;
  bool operator==(const ScreenModes& o) const { return changed() == o.changed(); }

 private:
  void set(const std::string& mode, bool value);
  std::map<std::string, bool> on_;
  std::map<std::string, bool> ever_;
};

}  // namespace vn::testing
