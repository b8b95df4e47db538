// The library's time source: wall-clock second of the hour for deadlines, replaceable in tests.
#pragma once

namespace veridan::kvdll {

class Clock {
 public:
  virtual ~Clock() = default;
  // 0..3599; deadlines are kept in this unit and wrap at the full hour.
  virtual int SecondOfHour() = 0;
};

class SystemClock : public Clock {
 public:
  int SecondOfHour() override;
};

}  // namespace veridan::kvdll
