/* The C test programs' one check: a failed condition is reported with its line and counted;
 * main returns non-zero when any failed. */
#ifndef VERIDAN_TESTS_C_CHECK_H
#define VERIDAN_TESTS_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

#endif
