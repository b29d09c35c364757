// What a script can make the engine keep outside its heap: the array buffers that the bounded
// allocator counts (plain, shared, views over them) are refused past the buffer bound, and the
// paths that do not go through that allocator (WebAssembly memories, tables and modules, Intl's
// formatters, resizable and growable buffers) are not there for a script at all, while the
// locale functions of strings and numbers still work.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/script/script_test_support.h"

namespace {

using script_test::ScriptTest;

class OffHeapMemoryTest : public ScriptTest {};

struct Path {
  const char* what;
  const char* script;
  const char* expected;
};

void PrintTo(const Path& p, std::ostream* out) { *out << p.what; }

class OffHeapPathTest : public OffHeapMemoryTest, public ::testing::WithParamInterface<Path> {};

TEST_P(OffHeapPathTest, IsRefusedOrCountedAgainstTheBufferBound) {
  EXPECT_EQ(Run(GetParam().script), GetParam().expected);
}

// 64 MiB is past the environment's buffer bound (48 MiB); 32 MiB within it.
INSTANTIATE_TEST_SUITE_P(
    Paths, OffHeapPathTest,
    ::testing::Values(
        Path{"WebAssembly is not defined", "typeof WebAssembly", "undefined"},
        Path{"nor reachable through the global object",
             "Object.getOwnPropertyNames(globalThis).filter(function (n) { return /wasm|webassembly|intl/i.test(n); }).length",
             "0"},
        Path{"Intl is not defined", "typeof Intl", "undefined"},
        Path{"an Intl formatter cannot be made",
             "try { new Intl.NumberFormat('de'); 'made' } catch (e) { e.name }", "ReferenceError"},
        Path{"numbers still format for a locale", "(1234.5).toLocaleString('de')", "1.234,5"},
        Path{"strings still compare for a locale", "'a'.localeCompare('b', 'de') + ' ' + 'B'.toLocaleLowerCase('tr')",
             "-1 b"},
        Path{"a WebAssembly memory cannot be made",
             "try { new WebAssembly.Memory({initial: 4096}); 'made' } catch (e) { e.name }", "ReferenceError"},
        Path{"a buffer within the bound is made", "new ArrayBuffer(32 * 1024 * 1024).byteLength", "33554432"},
        Path{"a buffer past the bound is refused",
             "try { new ArrayBuffer(64 * 1024 * 1024); 'made' } catch (e) { e.name }", "RangeError"},
        Path{"a shared buffer past the bound is refused",
             "try { new SharedArrayBuffer(64 * 1024 * 1024); 'made' } catch (e) { e.name }", "RangeError"},
        Path{"a typed array past the bound is refused",
             "try { new Float64Array(8 * 1024 * 1024); 'made' } catch (e) { e.name }", "RangeError"},
        Path{"buffers count together",
             "var kept = []; try { for (var i = 0; i < 4; ++i) kept.push(new ArrayBuffer(16 * 1024 * 1024)); } "
             "catch (e) {} kept.length",
             "3"},
        Path{"a buffer cannot be made resizable",
             "var b = new ArrayBuffer(8, {maxByteLength: 1024 * 1024 * 1024 * 1024}); "
             "String(b.resizable === true) + ' ' + typeof b.resize",
             "false undefined"},
        Path{"a shared buffer cannot be made growable",
             "var s = new SharedArrayBuffer(8, {maxByteLength: 1024 * 1024 * 1024 * 1024}); "
             "String(s.growable === true) + ' ' + typeof s.grow",
             "false undefined"}));

// What was refused is given back: the bound holds for what is kept, not for what was asked.
TEST_F(OffHeapMemoryTest, BuffersLetGoOfGiveTheirRoomBack) {
  EXPECT_EQ(Run("var made = 0; for (var i = 0; i < 40; ++i) { new ArrayBuffer(16 * 1024 * 1024); ++made; } made"),
            "40");
}

}  // namespace
