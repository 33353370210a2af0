// What a terminal of a given size shows after the bytes a program wrote
// to it: the cursor moves, erasures, line wraps and scrolling of a VT100,
// with colours read and dropped, and the modes a program leaves behind
// (the alternate screen, the cursor's visibility, mouse reporting,
// bracketed paste, the keypad). Tests read a form's screen through it as a
// person sees it, not as the bytes that drew it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vn::testing {

class Screen {
 public:
  Screen(int width, int height);
  // Everything written so far; a sequence cut at the end waits for the
  // next call.
  void Feed(std::string_view bytes);
  // Each row of the screen without its trailing blanks.
  std::vector<std::string> Rows() const;
  // The rows joined by line feeds.
  std::string Text() const;
  // The modes not as a fresh terminal has them, one name per line
  // ("alternate screen", "cursor hidden", "mouse reporting", ...).
  std::string ModesChanged() const;
  // Whether the mode was switched on at any point.
  bool ModeEverOn(const std::string& mode) const;

 private:
  void put(std::string cell, int cells);
  void lineFeed();
  void control(std::string_view params, char final);
  void erase(int row, int from, int to);
  void setMode(const std::string& mode, bool on);

  int width_, height_;
  int x_ = 0, y_ = 0, savedX_ = 0, savedY_ = 0;
  // The last column was written: the next character starts a new row.
  bool wrapNext_ = false;
  // One UTF-8 character per cell; a wide character's second cell is empty.
  std::vector<std::vector<std::string>> cells_;
  std::string pending_;
  std::map<std::string, bool> modes_, everOn_;
};

}  // namespace vn::testing
