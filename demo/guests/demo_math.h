// Small maths for the demo experiences, which have no C library. Free of host imports, so that a
// native test compiles it too.
#pragma once

// Sine and cosine within [-1, 1] for every argument and within 1e-6 of the true value, apart from
// what the argument's own rounding hides (for arguments of many turns). An infinite or NaN argument
// is taken as 0.
float demo_sin(double x);
float demo_cos(double x);
float demo_sqrt(float x);
