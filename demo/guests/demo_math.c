#include "demo_math.h"

#define PI 3.14159265358979323846
#define HALF_PI 1.57079632679489661923
// 2 pi in two parts: the nearest double, and the little it misses by, so that taking off many
// turns keeps the fraction of a turn that is left.
#define TWO_PI 6.28318530717958623200
#define TWO_PI_REST 2.44929359829470641e-16

// The angle in [-pi, pi] with the sine and cosine of `x`. Whole turns are counted in a double
// (an integer conversion overflows for large angles) and taken off in double precision, which
// keeps the fraction of a turn even for angles of billions of radians.
static double reduced(double x) {
  if (!(x - x == 0)) return 0;  // infinite or NaN
  const double turns = __builtin_rint(x / TWO_PI);
  double r = (x - turns * TWO_PI) - turns * TWO_PI_REST;
  // Beyond about 2^52 radians a double no longer holds a fraction of a turn and the difference
  // can be anything: keep it an angle.
  if (r > PI) r = PI;
  if (r < -PI) r = -PI;
  return r;
}

// The sine of an angle in [-pi, pi]: folded into [-pi/2, pi/2], where the series to x^11 is within
// 6e-8.
static float sine(double r) {
  if (r > HALF_PI) r = PI - r;
  if (r < -HALF_PI) r = -PI - r;
  const double r2 = r * r;
  const double s =
      r * (1 - r2 / 6 * (1 - r2 / 20 * (1 - r2 / 42 * (1 - r2 / 72 * (1 - r2 / 110)))));
  return (float)(s > 1 ? 1 : (s < -1 ? -1 : s));
}

float demo_sin(double x) { return sine(reduced(x)); }

float demo_cos(double x) {
  double r = reduced(x) + HALF_PI;
  if (r > PI) r -= 2 * PI;
  return sine(r);
}

float demo_sqrt(float x) { return x <= 0 ? 0 : __builtin_sqrtf(x); }
