// The host kernel interface as the plug-in sees it: one include for the
// translators. Families, in the order a read uses them:
//   KxObject.h     heap, base object, counted references, host assertion
//   KxTArray.h     host arrays
//   KxRecords.h    entry-point records and the callback table
//   KxModelFile.h  model file, modeller information, root wrappers, finisher
//   KxProduct.h    product information, occurrences, locations, part definitions
//   KxMatrix.h     matrices
//   KxView.h       cameras, scene display parameters, views
//   KxGeometry.h   tessellations, face records, representation items
//   KxGraphics.h   materials, texture applications, pictures, texture
//                  definitions, styles, the global graphics data
//   KxAttributes.h attributes
#pragma once

#include "host/KxAttributes.h"
#include "host/KxGeometry.h"
#include "host/KxGraphics.h"
#include "host/KxMatrix.h"
#include "host/KxModelFile.h"
#include "host/KxObject.h"
#include "host/KxProduct.h"
#include "host/KxRecords.h"
#include "host/KxTArray.h"
#include "host/KxView.h"
