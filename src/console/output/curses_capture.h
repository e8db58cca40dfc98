#pragma once
// A file in memory for curses to write into, so that the program decides
// when its bytes reach the terminal: curses writes a screen in pieces (one
// write() of its own buffer per flush), and a terminal can paint between
// two of them.
//
// Curses takes its terminal's settings and size from the descriptor it
// writes to. On this one those calls fail and change nothing: the program
// sets the terminal's settings itself, and reads its size from standard
// output.

#include <cstdio>
#include <memory>
#include <string>

class CursesCapture {
 public:
  // Nothing when no such file can be made.
  static std::unique_ptr<CursesCapture> Open();
  // Takes `file` over.
  explicit CursesCapture(FILE* file) : file_(file) {}
  ~CursesCapture();
  CursesCapture(const CursesCapture&) = delete;
  CursesCapture& operator=(const CursesCapture&) = delete;

  // For newterm. Curses writes with write() on its descriptor, never
  // through the FILE's buffer.
  FILE* File() const { return file_; }
  // Appends what curses has written since the last call to `bytes`, and
  // empties the file.
  void MoveTo(std::string& bytes);

 private:
  FILE* file_;
};
