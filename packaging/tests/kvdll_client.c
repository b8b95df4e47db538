/* A program of someone else's that builds against the installed device library through
 * pkg-config: opens the units, takes one spectrum of channel 1 and prints what it got. */
#define _POSIX_C_SOURCE 200809L

#include <kvdll.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  if (KVDinit() != 0) {
    fprintf(stderr, "KVDinit failed: %s\n", KVDlastError());
    KVDclose();
    return 1;
  }
  printf("devices %d\n", KVDdevcnt());
  KVDrate(10);
  KVDupdate(1, 0, 0);
  float values[KVD_SPECTRUM_LENGTH];
  int result = KVD_SCAN_PENDING;
  const struct timespec pause = {0, 1000000};
  for (int poll = 0; poll < 5000; ++poll) {
    result = KVDscanLV(1, values);
    if (result != KVD_SCAN_PENDING) break;
    nanosleep(&pause, NULL);
  }
  if (result != KVD_SCAN_READY) {
    fprintf(stderr, "no spectrum (KVDscanLV returned %d)\n", result);
    KVDclose();
    return 1;
  }
  printf("pixel1000 %.1f\npixel1001 %.1f\n", values[1000], values[1001]);
  KVDclose();
  return 0;
}
