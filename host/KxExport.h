// Symbols of the host kernel modules (KxGeom, KxKernel). The plug-in is built
// with hidden visibility; everything declared between these markers is
// defined by the host and must stay visible so that it links against it.
#pragma once

#define KX_HOST_BEGIN _Pragma("GCC visibility push(default)")
#define KX_HOST_END _Pragma("GCC visibility pop")
