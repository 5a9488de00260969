/*
 * Generates language server annotations from the small test registry and looks for expected
 * fragments in the resulting text. TestRegistry supplies the bound classes, GenerateAnnotations
 * turns them into one string, and the test only searches that string, so no script runs here.
 */
#include "engine/lua/annotations.h"

#include <gtest/gtest.h>

#include "test_classes.h"

namespace testlua {
namespace {

TEST(AnnotationsTest, DescribeEveryBoundMember) {
  std::string a = engine::lua::GenerateAnnotations(TestRegistry());
  // Fragments match literally, newlines included, so a multi-line entry also fixes the order of
  // its lines: parameters, return, overloads, then the function stub. The order of the entries
  // among themselves is not checked. The two literals around Add have no comma between them and
  // form one fragment.
  for (const char* line : {
           "---@class Test.Counter\n",
           "---@field Count integer read-only\n",
           "---@field name string\n",
           "---@field onChanged Event read-only\n",
           "---@field Limit integer class-wide\n",
           "---@field Max integer class-wide, read-only\n",
           "---@param n integer\n---@return integer\n---@overload fun(self: Test.Counter, a: integer, b: integer): integer\n"
           "---@overload fun(self: Test.Counter, text: string): integer\nfunction Test.Counter:Add(n) end\n",
           "---@param f fun(a1: integer): integer\n",
           "---@return Test.Counter?\nfunction Test.Counter.Make(n) end\n",
           "---@class Test.Scene.Leaf : Test.Scene.Node\n",
           "---@enum Test.Kind\nTest.Kind = {\n  Small = 1,\n  Large = 2,\n}\n",
           "Test = Test or {}\n",
           "Test.Scene = Test.Scene or {}\n",
           "---@class Vec3\n",
           "---@class Event\n",
           // Functions that read their own arguments: the named ones, or `...`.
           "---@param first any\n---@param second any\n---@return any\nfunction Test.Counter.Echo(first, second) end\n",
           "---@param ... any\n---@return integer\nfunction Test.Counter.ArgCount(...) end\n",
       })
    EXPECT_NE(a.find(line), std::string::npos) << line << "\n--- in ---\n" << a;
}

}  // namespace
}  // namespace testlua
