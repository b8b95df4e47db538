// Port for the optional wave-file cues played from the install folder.
#pragma once

#include <filesystem>

namespace veridan::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Plays `file` once without waiting; callers only ask for files that exist.
  virtual void PlayWave(const std::filesystem::path& file) = 0;
};

}  // namespace veridan::platform
