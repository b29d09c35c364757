/*
 * Builds the rate bucket whose count line names the owner, escaped for the log.
 */
#include "client/script/script_error_lines.h"

ScriptErrorLines::ScriptErrorLines(const std::string& owner)
    : bucket_(kBurst, kLinesPerSecond, "error lines of " + EscapeLogText(owner)) {}
