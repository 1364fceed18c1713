// The C face of the codec, driven by a client written in C (c_face_client.c):
// decode, list with names and value texts, change by name, encode.
#include <gtest/gtest.h>

extern "C" int RunPropsetCFace(void);

TEST(PropsetCFace, ACClientDecodesListsChangesAndEncodes) { EXPECT_EQ(RunPropsetCFace(), 0); }
