// Dark and reference capture commands; the scan cycle stores the rows they request.
#pragma once

#include "core/acquisition/acquisition.h"

namespace veridan::acquisition {

// "Save dark spectrum": variance check, multiplexer handling, then a capture request.
void Dark1Click(Acquisition& acq);

// Mouse-up on the dark button; the right button is "Zero dark".
void Dark1MouseUP(Acquisition& acq, bool rightButton);

// "Save reference spectrum" (the light monitor in radiometric mode): saturation check, then a
// capture request.
void Reference1Click(Acquisition& acq);

}  // namespace veridan::acquisition
