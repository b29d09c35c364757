#pragma once
// Replacing a file as a whole: the new text goes to a temporary file in the same folder (mode
// 0600), is flushed to disk, read back and handed to a check, and only then renamed over the
// old file, so a reader sees the old file or the new one and never a part. Any thread may call
// it; two writers of one path at the same time leave one of the two texts.
#include <functional>
#include <string>
#include <string_view>

// Throws std::system_error when a step fails, or what `check` throws when it refuses the text
// read back; the old file then stays as it was and the temporary file is removed.
void WriteFileAtomically(const std::string& path, std::string_view text,
                         const std::function<void(const std::string& read_back)>& check);
