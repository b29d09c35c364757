#pragma once
// Whole files read and written by the tests.
#include <filesystem>
#include <string>
#include <string_view>

// The whole file as it stands (empty when it cannot be read).
std::string ReadWholeFile(const std::filesystem::path& path);
// Writes the whole file, its folders made first; a test failure when it cannot be written.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
