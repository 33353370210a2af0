// What a terminal of a given size shows after the bytes a program wrote
// to it: the cursor moves, erasures, line wraps and scrolling of a VT100,
// with colours and modes read and dropped. Tests read a form's screen
// through it as a person sees it, not as the bytes that drew it.
#pragma once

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

 private:
  void put(std::string cell, int cells);
  void lineFeed();
  void control(std::string_view params, char final);
  void erase(int row, int from, int to);

  int width_, height_;
  int x_ = 0, y_ = 0, savedX_ = 0, savedY_ = 0;
  // The last column was written: the next character starts a new row.
  bool wrapNext_ = false;
  // One UTF-8 character per cell; a wide character's second cell is empty.
  std::vector<std::vector<std::string>> cells_;
  std::string pending_;
};

}  // namespace vn::testing
