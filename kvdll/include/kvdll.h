/* The device library's C interface: acquisition, integration time, triggers, EEPROM access. */
#ifndef VERIDAN_KVDLL_H
#define VERIDAN_KVDLL_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(KVDLL_BUILDING)
#define KVD_API __attribute__((visibility("default")))
#else
#define KVD_API
#endif

/*
 * Historical ordinal table. The main program imported every function by ordinal; on Linux the
 * functions are bound by name, but the numbering is kept so the two can be mapped one to one.
 *
 *   1  KVDinit        8  KVDscanLV
 *   2  KVDscan        9  KVDdevcnt
 *   3  KVDrate       10  KVDeeRead
 *   4  KVDclose      11  KVDeeWrite
 *   5  KVDupdate     12  KVDloadMap
 *   6  KVDxtmode     13  KVDfifo
 *   7  KVDxtrate     14  KVDnew
 *
 * Linux additions without an ordinal: KVDsetMessageBox, KVDlastError, KVDmodel.
 *
 * Every function is meant to be called from one thread (the program's user-interface thread).
 * None of them throws.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Results of KVDscan and KVDscanLV. */
enum {
  KVD_SCAN_READY = 0,   /* spectrum delivered */
  KVD_SCAN_PENDING = 1, /* not yet ready; call again */
  KVD_SCAN_TIMEOUT = 2, /* read-out deadline passed; the next call starts a new acquisition */
  KVD_SCAN_NOT_INIT = 3 /* library not initialised (or its buffer could not be allocated) */
};

/* Number of values in every spectrum; pixels 2049 and 2050 repeat pixel 2048. */
#define KVD_SPECTRUM_LENGTH 2051

/* 1. Opens the library (reference counted). Returns 0. Linux: returns -1 when opening failed
 * with a start-up error; KVDlastError() then holds its text (the library stays open and must
 * still be closed with KVDclose). */
KVD_API int KVDinit(void);

/* 2. One poll of the acquisition on `channel` (1..8). On KVD_SCAN_READY `*spectrum` points at the
 * library's own buffer of KVD_SPECTRUM_LENGTH floats, valid until the next call that starts or
 * completes an acquisition. A channel outside 1..8 is answered with KVD_SCAN_TIMEOUT. */
KVD_API int KVDscan(int channel, float** spectrum);

/* 3. Integration time in ms; while an acquisition is armed it takes effect right after the next
 * delivered spectrum. */
KVD_API void KVDrate(int ms);

/* 4. Closes the library when the last KVDinit is matched. */
KVD_API void KVDclose(void);

/* 5. Frames averaged per spectrum, boxcar level 0..4, temperature compensation (>0 = on). */
KVD_API void KVDupdate(int framesToAverage, int smoothingLevel, int tempComp);

/* 6. External trigger on (>0) or off. While on, an armed scan never times out. */
KVD_API void KVDxtmode(int mode);

/* 7. Timing-resolution code 0..4 (detector clock divisor 4, 8, 16, 32, 64). */
KVD_API void KVDxtrate(int code);

/* 8. As KVDscan, but a ready spectrum is copied into the caller's KVD_SPECTRUM_LENGTH floats. */
KVD_API int KVDscanLV(int channel, float* values);

/* 9. Number of devices found and opened by KVDinit. */
KVD_API int KVDdevcnt(void);

/* 10. Reads the 32 EEPROM bytes at `address` of the current channel; `first` is ignored. */
KVD_API bool KVDeeRead(uint16_t first, uint16_t address, uint8_t* data);

/* 11. Writes 32 bytes to the EEPROM at `address` of the current channel; `first` is ignored. */
KVD_API bool KVDeeWrite(uint16_t first, uint16_t address, const uint8_t* data);

/* 12. Reloads the per-channel hot-pixel lists from the settings file. */
KVD_API void KVDloadMap(void);

/* 13. Arms the device FIFO: the next FifoDepth spectra are read without re-trigger. Returns the
 * countdown that was set. */
KVD_API int KVDfifo(void);

/* 14. Generic device command; only the low byte of each argument counts. Opcode 3 sets the FIFO
 * depth to value (32 or 128). */
KVD_API void KVDnew(int32_t opcode, int32_t value, int32_t third, int32_t fourth);

/* ---- Linux additions ---- */

/* Continuous acquisition (0 off, the default; 1 on): each unit's next exposure starts as soon
 * as a spectrum is handed over, so a poll one integration time later finds it ready. Any call
 * that changes acquisition (KVDrate, KVDupdate, KVDxtmode, KVDxtrate, KVDfifo, KVDnew) drops an
 * exposure started before it, so the next spectrum is exposed after the change. */
KVD_API void KVDcontinuous(int on);

/* 1 when continuous acquisition is on and the interface keeps every unit exposing on its own
 * (USB units: each unit's frames are read ahead into two buffers) and no average is being
 * collected, so polling the channels in turn abandons nothing; 0 otherwise. */
KVD_API int KVDreadahead(void);

/* KVDrate for the unit of `channel` (1..8): KVDrate reaches the unit polled last, so a host
 * that sets a unit's time before its first poll names the unit. Out-of-range channels, or a
 * call while another channel's acquisition runs, behave as KVDrate. */
KVD_API void KVDrateon(int channel, int ms);

/* Kinds of message box the library shows. */
enum { KVD_MB_ERROR = 1, KVD_MB_WARNING = 2, KVD_MB_INFORMATION = 3, KVD_MB_CONFIRMATION = 4 };
/* Button sets. KVD_MB_DEFAULT_NO is added to KVD_MB_YESNO when Yes would erase something the
 * user set up (for example the remembered channel bindings): No is the safe default, a host that
 * answers for an absent user must answer No, and only KVD_ID_YES counts as Yes. */
enum { KVD_MB_OK = 0, KVD_MB_YESNO = 1, KVD_MB_DEFAULT_NO = 0x100 };
/* Answers. */
enum { KVD_ID_OK = 1, KVD_ID_YES = 6, KVD_ID_NO = 7 };

/* Shows a modal box and returns the answer. `text` uses "\r" as line break. */
typedef int (*KVDMessageBoxFn)(void* context, int kind, const char* text, int buttons);

/* Installs the callback through which the library shows its message boxes (NULL removes it).
 * Without one the library writes the text to stderr and takes the default answer: OK, Yes for a
 * Yes/No question, and No for one marked KVD_MB_DEFAULT_NO. */
KVD_API void KVDsetMessageBox(KVDMessageBoxFn fn, void* context);

/* Text of the last start-up error raised inside KVDinit, or "" when there was none. The text
 * stays valid until the next KVDinit. */
KVD_API const char* KVDlastError(void);

/* Linux: what the library knows of the model of the unit open on `channel` (1..8), looked up
 * by its USB IDs when it was opened. */
typedef struct KVDModelInfo {
  char name[16]; /* the model's name, e.g. "vis" */
  int vendor_id; /* USB IDs */
  int product_id;
  int frame_words;   /* 16-bit words a frame carries */
  int big_endian;    /* 1: frame words arrive high byte first */
  int pixels;        /* active pixels of the array */
  int skip_pixels;   /* pixels at the start of the array not shown */
  int detector_kind; /* 0 silicon, 1 InGaAs */
  int detector_type; /* the detector type (1..6) the unit always has; 0: the settings' */
  int full_scale;    /* largest count */
  int eeprom;        /* 1: holds the coefficient and hot-pixel records */
  int fifo;          /* 1: keeps frames in an on-board memory */
  int gain;          /* 1: has the electronic gain and offset pots */
} KVDModelInfo;
/* 0 and `*info` filled; -1 when no USB unit is open on the channel (other buses have no model
 * table) or `info` is null. */
KVD_API int KVDmodel(int channel, KVDModelInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* VERIDAN_KVDLL_H */
