// The one symbol the host looks up in libtessavora_faces.so.

#include "opencv_face_detector.h"

extern "C" __attribute__((visibility("default"))) tv::platform::FaceDetector *
tessavora_create_face_detector(const char *modelFolder)
{
    return new tv::platform::faces::OpenCvFaceDetector(modelFolder ? modelFolder : "");
}
