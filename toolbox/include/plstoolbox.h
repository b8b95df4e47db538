/* libplstoolbox.so: the chemometrics toolbox the analyzer loads at run time.
 * evristart starts a session (0 when started); issuecommand runs one script line and returns
 * the answer, owned by the library and valid until the next call. Both never throw. */
#ifndef VERIDAN_PLSTOOLBOX_H
#define VERIDAN_PLSTOOLBOX_H

#ifdef __cplusplus
extern "C" {
#endif

int evristart(const char* command);
const char* issuecommand(const char* command);

#ifdef __cplusplus
}
#endif

#endif
