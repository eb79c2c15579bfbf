// The test programs link only the shared support library, which does not
// carry the host layer; its sources are compiled into this program here so
// that the tests exercise exactly the code the sfx86 binary runs.
#include "platform/host/FileMapping.cpp"
#include "platform/host/HostPlatform.cpp"
#include "platform/host/KeyDecoder.cpp"
#include "platform/host/OwnPath.cpp"
#include "platform/host/Pictures.cpp"
#include "platform/host/Terminal.cpp"
#include "platform/host/TextScreen.cpp"
