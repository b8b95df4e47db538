/* A C program that chooses the simulator through kvsim.h and reads it through kvdll.h, as a
 * script binding or an outside program would: no C++ anywhere on its side. */
#include <kvdll.h>
#include <kvsim.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "c_check.h"

static int Scan(int channel, float** spectrum) {
  const struct timespec ms = {0, 1000000};
  for (int i = 0; i < 3000; ++i) {
    const int r = KVDscan(channel, spectrum);
    if (r != KVD_SCAN_PENDING) return r;
    nanosleep(&ms, NULL);
  }
  return KVD_SCAN_PENDING;
}

static double Mean(const float* s, int from, int to) {
  double sum = 0;
  for (int i = from; i < to; ++i) sum += s[i];
  return sum / (to - from);
}

int main(void) {
  char home[] = "/tmp/kvsim-c-XXXXXX";
  if (mkdtemp(home) == NULL) return 2;
  setenv("VERIDAN_HOME", home, 1);
  unsetenv("KVD_SIM");

  CHECK(kvsim_api_version() == KVSIM_API_VERSION);
  CHECK(kvsim_is_active() == 0);
  CHECK(kvsim_activate("no-such-scene", 1, 0) == -1);
  CHECK(kvsim_is_active() == 0);
  CHECK(kvsim_scene_known("libs:Fe,Cu") == 1);
  CHECK(kvsim_scene_known("plasma") == 0);

  /* Two noiseless units of the test pattern: raw word i of frame k of unit u reads
   * 4 i + 1000 u + 100 (k mod 8), and delivered pixel 100 is raw word 102. */
  CHECK(kvsim_activate("pattern", 2, 0) == 0);
  CHECK(kvsim_is_active() == 1);
  CHECK(kvsim_unit_count() == 2);
  char path[32];
  CHECK(kvsim_unit_path(2, path, sizeof path) == 7 && strcmp(path, "usb:1-2") == 0);
  CHECK(kvsim_unit_path(3, path, sizeof path) == 0 && path[0] == '\0');

  char settings[256];
  snprintf(settings, sizeof settings, "%s/kv.ini", home);
  FILE* ini = fopen(settings, "w");
  if (ini != NULL) {
    fputs("[Setup]\nNumChans=2\n", ini);
    fclose(ini);
  }

  CHECK(KVDinit() == 0);
  CHECK(KVDdevcnt() == 2);
  KVDrate(10);
  float* s = NULL;
  for (int ch = 1; ch <= 2; ++ch) {
    CHECK(Scan(ch, &s) == KVD_SCAN_READY);
    if (s != NULL) {
      const int unit = (int)(s[100] - 4 * 102) / 1000;
      CHECK(unit == ch);
    }
  }
  kvsim_unit_state st;
  CHECK(kvsim_get_unit_state(1, &st) == 0);
  CHECK(st.frames_sent >= 1);
  CHECK(st.triggers >= 1);
  CHECK(st.plugged == 1);
  CHECK(kvsim_get_unit_state(9, &st) == -1);

  /* The halogen lamp, light on and off: a dark frame is the 1000-count bias (plus 0.02
   * counts per ms of dark current). */
  CHECK(kvsim_set_scene("halogen") == 0);
  char scene[16];
  CHECK(kvsim_scene(scene, sizeof scene) == 7 && strcmp(scene, "halogen") == 0);
  CHECK(kvsim_set_scene("nothing") == -1);
  /* A scan already in flight may still hold the last light. */
  for (int i = 0; i < 3; ++i) Scan(1, &s);
  const double lit = s != NULL ? Mean(s, 800, 900) : 0;
  CHECK(kvsim_get_unit_state(1, &st) == 0);
  kvsim_set_light(0);
  CHECK(kvsim_light() == 0);
  for (int i = 0; i < 3; ++i) Scan(1, &s);
  const double dark = s != NULL ? Mean(s, 800, 900) : 0;
  CHECK(dark > 990 && dark < 1010);
  /* Pixels 800..900 see about 575..620 nm: 0.1 W/m^2/nm of the 2900 K lamp near 600 nm at a
   * responsivity near 1, times 3000 counts per W/m^2/nm per ms. */
  const double expected = 0.1 * 3000.0 * st.integration_ms;
  CHECK(lit - dark > 0.95 * expected && lit - dark < 1.05 * expected);
  kvsim_set_light(1);

  CHECK(kvsim_set_sample("solution:2") == 0);
  char sample[16];
  kvsim_sample(sample, sizeof sample);
  CHECK(strcmp(sample, "solution") == 0);
  CHECK(kvsim_set_sample("glass") == -1);
  kvsim_sample(sample, sizeof sample);
  CHECK(strcmp(sample, "solution") == 0);

  /* A fault scheduled through the header reaches the library: frame reads fail. */
  CHECK(kvsim_schedule_fault("frozen", 1, 0, 0) == -1);
  CHECK(kvsim_schedule_fault("bulk-fails", 1, 0, 0) == 0);
  CHECK(Scan(1, &s) == KVD_SCAN_TIMEOUT);

  CHECK(kvsim_set_plugged(2, 0) == 0);
  CHECK(kvsim_get_unit_state(2, &st) == 0 && st.plugged == 0);
  CHECK(kvsim_set_plugged(5, 0) == -1);

  KVDclose();
  kvsim_deactivate();
  CHECK(kvsim_is_active() == 0);
  remove(settings);
  rmdir(home);
  if (failures == 0) puts("kvsim_c_test: all checks passed");
  return failures == 0 ? 0 : 1;
}
