#pragma once

// IMAGE_RECOGNITION_ENABLED (1 or 0) comes from the build: on in development builds.
#ifndef IMAGE_RECOGNITION_ENABLED
#define IMAGE_RECOGNITION_ENABLED 1
#endif
