#pragma once
// Small file and shell helpers shared by the harnesses that set up a
// session's folder and the scripts run in it.

#include <filesystem>
#include <string>

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes `content` as the whole file; throws when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& content);
// `text` as one word for sh, whatever it holds.
std::string ShellQuoted(const std::string& text);
