// The Lua halves of the C modules the runtime links (LPeg's re; LuaSocket's socket, socket.*,
// ltn12 and mime) come through require, from where the system installed them.
#include <filesystem>

#include "lua_fixture.h"
#include "support/temp_dir.h"

namespace testlua {
namespace {

class SystemModulesTest : public LuaTest {
 protected:
  SystemModulesTest() {
    state.OpenNativeLibraries();
    // OpenNativeLibraries leaves the _LOADED table on the stack for its caller. Dropping it lets
    // the tests start with an empty stack.
    state.SetTop(0);
  }
};

TEST_F(SystemModulesTest, RegexModuleMatchesFindsAndSubstitutes) {
  // pack records the result count in n so that nil results survive: "abd" fails to match and must
  // show up as "nil" rather than as no result. A pattern without captures gives the position after
  // the match, hence "4" for the three letters of "abc". Captures from a table are joined with
  // "|", several plain ones with ",". In the re.find check, 423 starts at character 12.
  Run(R"lua(
    local re = require "re"
    assert(package.loaded.re == re)
    local function pack(...) return { n = select("#", ...), ... } end
    -- { subject, pattern, what re.match gives: its captures, or "error" }
    local cases = {
      { "hello world", "{%a+}", "hello" },
      { "  42", "%s* {%d+}", "42" },
      { "abc", "'a' 'b' 'c'", "4" },
      { "abd", "'a' 'b' 'c'", "nil" },
      { "aaab", "{'a'*} 'b'", "aaa" },
      { "xyz", "&'x' {.}", "x" },
      { "xyz", "!'y' {.}", "x" },
      { "a,bc,d", "{| {[a-z]+} (',' {[a-z]+})* |}", "a|bc|d" },
      { "key=val", "{[a-z]+} '=' {[a-z]+}", "key,val" },
      { "1 + 2", "exp <- num ws '+' ws num  num <- {%d}  ws <- ' '*", "1,2" },
      { "hello", "{~ ('l' -> 'L' / .)* ~}", "heLLo" },
      { "ab", "{ 'a' } => rest", "error" },
      { "ab", "'a' <undefined>", "error" },
    }
    for i, c in ipairs(cases) do
      local r = pack(pcall(re.match, c[1], c[2]))
      local got
      if not r[1] then got = "error"
      elseif type(r[2]) == "table" then got = table.concat(r[2], "|")
      else
        local parts = {}
        for j = 2, r.n do parts[#parts + 1] = tostring(r[j]) end
        got = table.concat(parts, ",")
      end
      assert(got == c[3], "case " .. i .. ": " .. c[2] .. " gave " .. got)
    end
    assert(re.find("the number 423 is odd", "[0-9]+") == 12)
    assert(re.gsub("hello world", "'o'", "0") == "hell0 w0rld")
    local list = re.compile([[ list <- {| item (',' item)* |}  item <- {[a-z]+} ]])
    assert(#list:match("a,bc,d") == 3)
    -- A malformed pattern is a Lua error that names the pattern, not a crash.
    local ok, err = pcall(re.compile, "[a-")
    assert(not ok and tostring(err):find("pattern"), err)
  )lua");
}

TEST_F(SystemModulesTest, SocketLayerEncodersAndPumpsWork) {
  // Binding to port 0 lets the system choose a free port, which getsockname then reports. One
  // thread can connect before it accepts because the listening socket queues the connection.
  // ltn12.sink.table returns the sink and its table; the extra parentheses keep just the sink, as
  // pump.all would otherwise take the table for its step function. The eight bytes of "hi there"
  // are not a multiple of three, so the encoder has to flush a padded last group when the source
  // ends.
  Run(R"lua(
    local socket = require "socket"
    assert(socket._VERSION:find("LuaSocket"), socket._VERSION)
    assert(type(socket.gettime()) == "number")
    -- A round trip over loopback, with time-outs so a fault cannot hang the test.
    local server = assert(socket.bind("127.0.0.1", 0))
    server:settimeout(5)
    local _, port = server:getsockname()
    local client = assert(socket.connect("127.0.0.1", port))
    client:settimeout(5)
    local conn = assert(server:accept())
    conn:settimeout(5)
    assert(client:send("ping\n"))
    assert(conn:receive("*l") == "ping")
    client:close() conn:close() server:close()

    local ltn12 = require "ltn12"
    local t = {}
    assert(ltn12.pump.all(ltn12.source.string("abc"), (ltn12.sink.table(t))))
    assert(table.concat(t) == "abc")

    local mime = require "mime"
    assert((mime.b64("hello")) == "aGVsbG8=")
    assert((mime.unb64("aGVsbG8=")) == "hello")
    assert(package.loaded["mime.core"] ~= nil)
    local out = {}
    ltn12.pump.all(ltn12.source.chain(ltn12.source.string("hi there"), mime.encode("base64")), (ltn12.sink.table(out)))
    assert(table.concat(out) == "aGkgdGhlcmU=", table.concat(out))

    local url = require "socket.url"
    local parsed = url.parse("http://user@example.org:8080/a/b?q=1#f")
    assert(parsed.host == "example.org" and parsed.port == "8080" and parsed.query == "q=1")
    assert(type(require("socket.http").request) == "function")
    assert(type(require("socket.unix")) == "table")
    -- Names are module names: a path does not reach other files of the folder.
    assert(not pcall(require, "socket/url"))
  )lua");
}

TEST_F(SystemModulesTest, TheGamesOwnModulesComeFirst) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "ltn12.lua", "return 'the game ships its own'");
  // The fixture made files the current file utility, so a folder added here is searched by
  // require. The state is new for this test and ltn12 has not been required in it yet; a loaded
  // copy would be returned without any search.
  files.AddSearchPath(dir.str());
  Run("assert(require('ltn12') == 'the game ships its own')");
  // The system folders offer those modules only, whatever else lies there.
  testing_support::TempDir system;
  // Both files lie in the same folder, so the failing require of 'other' below shows that the name
  // decides, not whether the file exists.
  testing_support::WriteFile(system / "re.lua", "return 'system re'");
  testing_support::WriteFile(system / "other.lua", "return 'other'");
  state.SetSystemModuleDirs({system.str()});
  Run("assert(require('re') == 'system re') assert(not pcall(require, 'other'))");
  // An empty list takes the folder away again. The earlier require left re in package.loaded, so
  // the next chunk clears that entry first; otherwise require would hand back the cached value and
  // the check would prove nothing.
  state.SetSystemModuleDirs({});
  Run("package.loaded.re = nil assert(not pcall(require, 're'))");
}

}  // namespace
}  // namespace testlua
