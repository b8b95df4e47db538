// Read-out and dark-update deadlines in seconds of the hour, with their wrap at the full hour.
#pragma once

namespace veridan::kvdll {

// Seconds allowed for an acquisition: integration × divisor × 3 / 4000 × frames, at least 7,
// plus 1.5, rounded half to even (100 ms at divisor 4 gives 8; 10000 ms at divisor 8 gives 62).
int ReadoutAllowance(int integrationMs, int xtDivisor, int scansToAvg);

// Deadline for an acquisition triggered at second `now` of the hour; may exceed 3599.
inline int ReadoutDeadlineFrom(int now, int integrationMs, int xtDivisor, int scansToAvg) {
  return now + ReadoutAllowance(integrationMs, xtDivisor, scansToAvg);
}

// True when `now` is at or past `deadline`. A deadline computed late in the hour that is still
// more than 1800 s ahead of `now` has wrapped: it is first brought into the new hour by taking
// off 3599 (not 3600; the instruments' software always did so, and units rely on the timing).
bool DeadlineReached(int& deadline, int now);

}  // namespace veridan::kvdll
