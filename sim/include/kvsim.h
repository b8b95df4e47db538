/* Control of the simulated instruments in libkvsim.so, for programs, scripts and tests.
 *
 * The device library (libkvdll.so) loads libkvsim.so by itself when a simulator is selected
 * (KVD_SIM, or [Simulator] Scene in kv.ini). A program that links libkvsim.so and calls these
 * functions talks to the very same simulated units the device library reads: one simulated
 * world per process.
 *
 * Typical use from C:
 *
 *   kvsim_activate("hgar", 2, 0);   // two noiseless units showing the Hg-Ar lamp
 *   KVDinit();                      // the device library finds them instead of USB hardware
 *   kvsim_set_light(0);             // ... take a dark ...
 *   kvsim_set_light(1);
 *   kvsim_fire_trigger();           // the external trigger (and the laser in the LIBS scene)
 *
 * Every function may be called from any thread; none of them throws. Functions returning int
 * answer 0 for done and -1 for refused input unless said otherwise; text answers are copied
 * into the caller's buffer (always terminated when size > 0) and return the full length of the
 * text, as snprintf does. Names are the ones of sim/README.md (scenes, samples, faults).
 */
#ifndef VERIDAN_KVSIM_H
#define VERIDAN_KVSIM_H

#if defined(KVSIM_BUILDING)
#define KVSIM_API __attribute__((visibility("default")))
#else
#define KVSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Raised when a function's meaning changes; new functions may be added without raising it. */
#define KVSIM_API_VERSION 1
KVSIM_API int kvsim_api_version(void);

/* ---- Selection ---- */

/* Attaches `units` (1..16) fresh simulated USB units showing `scene` and makes the simulator
 * the one the device library opens next. -1 (nothing changed) for an unknown scene. */
KVSIM_API int kvsim_activate(const char* scene, int units, int noise);
/* The same with each unit's model named ("uv,nir": unit 1 uv, unit 2 nir; units beyond the
 * list, or every unit for NULL or "", the default model). -1 (nothing changed) for an unknown
 * scene or model. */
KVSIM_API int kvsim_activate_models(const char* scene, int units, int noise, const char* models);
/* Detaches every simulated unit; the device library then opens real hardware again. */
KVSIM_API void kvsim_deactivate(void);
/* 1 while a simulator is active (activated here or selected when the library opened). */
KVSIM_API int kvsim_is_active(void);

/* ---- Scene and light path ---- */

/* 1 when `name` is a scene the simulator knows ("halogen", "hgar", "libs:Fe,Cu", ...). */
KVSIM_API int kvsim_scene_known(const char* name);
/* The light source now in front of every unit. "libs:<symbols>" also names the plasma's
 * elements, "mixture[:c1,c2,c3]" puts the halogen lamp and the absorbing mixture in place. */
KVSIM_API int kvsim_set_scene(const char* name);
/* The current source's name ("halogen", "libs", ...). */
KVSIM_API int kvsim_scene(char* buffer, int size);
KVSIM_API void kvsim_set_light(int on);
KVSIM_API int kvsim_light(void);
KVSIM_API void kvsim_set_sample_in(int in);
KVSIM_API int kvsim_sample_in(void);
/* What stands in the light path when the sample is in: "dye", "red", "green", "blue",
 * "amber", "solution[:c]", "mixture[:c1,c2,c3]". -1 (nothing changed) for anything else. */
KVSIM_API int kvsim_set_sample(const char* name);
KVSIM_API int kvsim_sample(char* buffer, int size);
KVSIM_API void kvsim_set_noise(int on);
KVSIM_API int kvsim_noise(void);

/* ---- Units ---- */

KVSIM_API int kvsim_unit_count(void);
/* The unit's bus path ("usb:1-1"); 0 and an empty text for a unit that does not exist. */
KVSIM_API int kvsim_unit_path(int unit, char* buffer, int size);
/* The model unit `unit` was attached as ("vis", "uv", ...); 0 and an empty text for none. */
KVSIM_API int kvsim_unit_model(int unit, char* buffer, int size);
/* The name of model `index` (0, 1, ...) the simulator can attach; NULL past the last. */
KVSIM_API const char* kvsim_model_name(int index);
/* Unplugs a unit (every transfer fails, it leaves enumeration) or plugs it in again. */
KVSIM_API int kvsim_set_plugged(int unit, int plugged);

typedef struct kvsim_unit_state {
  double integration_ms;          /* what the unit was last told */
  int divisor;                    /* detector clock divisor */
  int triggers;                   /* exposures started */
  unsigned long long frames_sent; /* frames read from it */
  int external_mode;              /* 1 while armed for the external trigger */
  int fifo_depth;                 /* frames its on-board memory holds */
  int plugged;                    /* 0 while unplugged */
} kvsim_unit_state;
/* What unit `unit` (1..kvsim_unit_count()) was told and did; -1 for no such unit. */
KVSIM_API int kvsim_get_unit_state(int unit, kvsim_unit_state* state);

/* ---- Faults ---- */

/* Schedules a fault (sim/README.md: "never-ready", "bulk-fails", "short-read", "open-fails",
 * "access-denied", "unplug", "replug") on `unit` after it delivered `after_frames` frames (-1:
 * the fault's default); a replugged unit stays away `replug_ms` of simulated time. */
KVSIM_API int kvsim_schedule_fault(const char* mode, int unit, int after_frames, int replug_ms);

/* ---- Triggers and time ---- */

/* An external trigger pulse on every unit; in the LIBS scene the laser shot, whose plasma
 * flash the exposure it starts collects. */
KVSIM_API void kvsim_fire_trigger(void);
/* 1 while unit `unit` is armed and waits for an external trigger pulse (a shot fired now
 * starts its exposure); 0 otherwise or for no such unit. */
KVSIM_API int kvsim_waiting_for_trigger(int unit);
/* A broadband flash seen by the exposures running now, `peak_counts` at the responsivity peak. */
KVSIM_API void kvsim_fire_flash(double peak_counts);
/* Simulated time runs with the steady clock plus an offset this moves forward. */
KVSIM_API void kvsim_advance_ms(long long ms);
KVSIM_API double kvsim_now_ms(void);

/* ---- The MicroNIR on a pseudo-terminal ---- */

typedef struct kvsim_micronir kvsim_micronir;
/* Starts the MicroNIR simulator when the environment or settings select a simulator (KVD_SIM,
 * else `settings_scene` non-empty), with the fault of KVD_SIM_FAULT or else `settings_fault`
 * ("no-answer", "garbled", "short-frame", "babble"; empty: none). NULL when no simulator is
 * selected. */
KVSIM_API kvsim_micronir* kvsim_micronir_start_selected(const char* settings_scene,
                                                        const char* settings_fault);
/* The terminal's path, to open like a serial port; valid until kvsim_micronir_stop. */
KVSIM_API const char* kvsim_micronir_path(const kvsim_micronir* instrument);
KVSIM_API void kvsim_micronir_stop(kvsim_micronir* instrument);

#ifdef __cplusplus
}
#endif

#endif /* VERIDAN_KVSIM_H */
