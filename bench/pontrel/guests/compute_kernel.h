/*
 * Declares compute with C linkage, so C++ callers can link to it.
 */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
unsigned compute(unsigned n);
#ifdef __cplusplus
}
#endif
