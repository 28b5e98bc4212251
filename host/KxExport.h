// Symbols of the host kernel modules (KxGeom, KxKernel).
//
// On Windows each module exports exactly what its declarations mark:
// KX_GEOM_API and KX_KERNEL_API mean dllexport while that module is built
// (KX_BUILDING_KXGEOM, KX_BUILDING_KXKERNEL) and dllimport for its users.
// On ELF the plug-in is built with hidden visibility; everything declared
// between KX_HOST_BEGIN and KX_HOST_END is defined by the host and keeps
// default visibility, classes and their type information included, so that
// it links against the host and its exceptions are caught across modules.
#pragma once

#if defined(_WIN32)
#define KX_HOST_BEGIN
#define KX_HOST_END
#if defined(KX_BUILDING_KXGEOM)
#define KX_GEOM_API __declspec(dllexport)
#else
#define KX_GEOM_API __declspec(dllimport)
#endif
#if defined(KX_BUILDING_KXKERNEL)
#define KX_KERNEL_API __declspec(dllexport)
#else
#define KX_KERNEL_API __declspec(dllimport)
#endif
#else
#define KX_HOST_BEGIN _Pragma("GCC visibility push(default)")
#define KX_HOST_END _Pragma("GCC visibility pop")
#define KX_GEOM_API
#define KX_KERNEL_API
#endif
