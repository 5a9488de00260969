// Vectors, quaternions, colours and rectangles as Lua values.
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class ValueBindingsTest : public EngineLuaTest {};

// Results that floats hold exactly are compared with ==; normalised lengths and angles go through
// near. The dot product is 4 + 10 + 18 = 32. Components left out become 0, and normalising the
// zero vector gives zero again instead of dividing by its length.
TEST_F(ValueBindingsTest, VectorArithmeticAndStatics) {
  Run(R"lua(
    local function near(a, b) return math.abs(a - b) < 1e-5 end
    local a, b = Vector3.New(1, 2, 3), Vector3(4, 5, 6)
    assert(a + b == Vector3.New(5, 7, 9) and b - a == Vector3.New(3, 3, 3))
    assert(a * 2 == Vector3.New(2, 4, 6) and 2 * a == a * 2 and b / 2 == Vector3.New(2, 2.5, 3))
    assert(-a == Vector3.New(-1, -2, -3) and a ~= b)
    assert(Vector3.Dot(a, b) == 32 and Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward)
    assert(Vector3.New(3, 4).magnitude == 5 and Vector3.New(1, 1).z == 0)
    assert(near(Vector3.New(0, 0, 10).normalized.z, 1) and Vector3.zero.normalized == Vector3.zero)
    assert(Vector3.Lerp(a, b, 2) == b, "Lerp clamps t")
    assert(Vector3.LerpUnclamped(Vector3.zero, Vector3.one, 2) == Vector3.New(2, 2, 2))
    assert(Vector3.Distance(Vector3.zero, Vector3.New(0, 3, 4)) == 5)
    assert(Vector3.ClampMagnitude(Vector3.New(0, 10, 0), 2) == Vector3.New(0, 2, 0))
    assert(Vector3.MoveTowards(Vector3.zero, Vector3.New(10, 0, 0), 3) == Vector3.New(3, 0, 0))
    assert(near(Vector3.Angle(Vector3.right, Vector3.up), 90))
    assert(tostring(a) == "(1.00, 2.00, 3.00)")

    local v = Vector2.New(3, 4)
    assert(v.magnitude == 5 and v + Vector2.one == Vector2.New(4, 5) and Vector2.New() == Vector2.zero)
    local q4 = Vector4.New(1, 2, 3)
    assert(q4.w == 0 and Vector4.Dot(q4, Vector4.one) == 6)

    -- a value held in a variable is one object; reading a field of a property hands out a copy
    local c = a
    c.x = 10
    assert(a.x == 10)
    local d = a:Clone()
    d.x = 1
    assert(a.x == 10)
  )lua");
}

// Sines and cosines of these angles are not exact in floats, so rotated vectors are compared by
// the length of their difference. A positive quarter turn about y takes forward to right, and two
// of them take forward to back. Without arguments New gives w = 1, the identity, not four zeros.
TEST_F(ValueBindingsTest, QuaternionsRotateVectors) {
  Run(R"lua(
    local function near(u, v) return (u - v).magnitude < 1e-5 end
    local q = Quaternion.Euler(0, 90, 0)
    assert(near(q * Vector3.forward, Vector3.right), tostring(q * Vector3.forward))
    assert(near(Quaternion.AngleAxis(90, Vector3.up) * Vector3.forward, Vector3.right))
    assert(near(Quaternion.Inverse(q) * (q * Vector3.New(1, 2, 3)), Vector3.New(1, 2, 3)))
    assert(near((q * q) * Vector3.forward, Vector3.back))
    assert(Quaternion.identity == Quaternion.New(0, 0, 0, 1) and Quaternion.New().w == 1)
    assert(math.abs(Quaternion.Angle(Quaternion.identity, q) - 90) < 1e-3)
    local half = Quaternion.Slerp(Quaternion.identity, q, 0.5)
    assert(math.abs(half.eulerAngles.y - 45) < 1e-3)
  )lua");
}

// Alpha is treated like the other channels: scaling white by 0.5 halves it, and red plus green
// adds 1 + 1 to give 2, so sums are not clamped. A rectangle contains its minimum edge but not its
// maximum: x = 10 is inside, while x = 10 + 30 = 40 is outside.
TEST_F(ValueBindingsTest, ColoursAndRects) {
  Run(R"lua(
    local c = Color.New(0.5, 0.25, 1)
    assert(c.a == 1 and Color.white * 0.5 == Color.New(0.5, 0.5, 0.5, 0.5))
    assert(c * Color.New(2, 2, 1, 1) == Color.New(1, 0.5, 1, 1))
    assert(Color.Lerp(Color.black, Color.white, 0.5) == Color.New(0.5, 0.5, 0.5, 1))
    assert(Color.red + Color.green == Color.New(1, 1, 0, 2))
    local r = Rect.New(10, 20, 30, 40)
    assert(r.xMax == 40 and r.yMax == 60 and r.center == Vector2.New(25, 40))
    assert(r:Contains(Vector2.New(10, 20)) and not r:Contains(Vector2.New(40, 20)))
  )lua");
  // An empty message means that the code must run without an error. Reading the unknown member w
  // is allowed, while writing it is refused.
  const struct {
    const char* code;
    const char* message;
  } errors[] = {
      {"return Vector3.New(1, 2) / 0", "division by zero"},
      {"return Vector3.New(1, 2) + 1", "Vector3"},
      {"return Color.white * 'x'", "'Color.__mul'"},
      {"return Vector3.New('a', 1)", "'Vector3.New'"},
      {"return Vector3.New(1, 2).w", ""},
      {"local v = Vector3.New(); v.w = 1", "'Vector3' has no member 'w'"},
  };
  // The empty message needs its own branch, because every string contains the empty string and
  // HasSubstr would then accept any error.
  for (const auto& e : errors) {
    if (*e.message)
      EXPECT_THAT(ErrorOf(e.code), HasSubstr(e.message)) << e.code;
    else
      EXPECT_EQ(ErrorOf(e.code), "") << e.code;
  }
}

}  // namespace
}  // namespace bindtest
