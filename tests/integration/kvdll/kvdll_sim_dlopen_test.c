/* A program that links only libkvdll.so: the simulator library is loaded when KVD_SIM asks for
 * it, and not before. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <kvdll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "c_check.h"

static int SimulatorLoaded(void) {
  void* h = dlopen(KVSIM_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (h != NULL) dlclose(h);
  return h != NULL;
}

int main(void) {
  char home[] = "/tmp/kvdll-dlopen-XXXXXX";
  if (mkdtemp(home) == NULL) return 2;
  setenv("VERIDAN_HOME", home, 1);

  /* Real hardware asked for: the simulator stays out of the process. */
  unsetenv("KVD_SIM");
  KVDinit();
  KVDclose();
  CHECK(!SimulatorLoaded());

  setenv("KVD_SIM", "pattern", 1);
  setenv("KVD_SIM_NOISE", "0", 1);
  CHECK(KVDinit() == 0);
  CHECK(SimulatorLoaded());
  CHECK(KVDdevcnt() == 1);
  /* Unit 1's test pattern: delivered pixel 100 is raw word 102, 4 * 102 + 1000 + 100 k. */
  float* s = NULL;
  int r = KVD_SCAN_PENDING;
  const struct timespec ms = {0, 1000000};
  for (int i = 0; i < 3000 && r == KVD_SCAN_PENDING; ++i) {
    r = KVDscan(1, &s);
    if (r == KVD_SCAN_PENDING) nanosleep(&ms, NULL);
  }
  CHECK(r == KVD_SCAN_READY);
  if (s != NULL) {
    const int rest = (int)s[100] - 4 * 102 - 1000;
    CHECK(rest >= 0 && rest <= 700 && rest % 100 == 0);
  }
  KVDclose();
  char ini[256];
  snprintf(ini, sizeof ini, "%s/kv.ini", home);
  remove(ini);
  rmdir(home);
  if (failures == 0) puts("kvdll_sim_dlopen_test: all checks passed");
  return failures == 0 ? 0 : 1;
}
