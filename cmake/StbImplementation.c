/* The implementations of stb_image and stb_image_write for builds that have
   no libstb to link (Windows). */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
