// The tool's version and rights notice: printed in the usage banner and
// stamped into the Windows program's version resource (C and resource
// compiler alike read this file).
#ifndef SWF_VERSION_PATCH_VERSION_H_
#define SWF_VERSION_PATCH_VERSION_H_

#define SWF_VERSION_PATCH_VERSION "20110919.2000"
// The same as four 16-bit numbers, as Windows' version resource wants them.
#define SWF_VERSION_PATCH_VERSION_FIELDS 2011, 9, 19, 2000
#define SWF_VERSION_PATCH_RIGHTS \
  "Copyright (c) the swf-version-patch authors; MIT License"

#endif  // SWF_VERSION_PATCH_VERSION_H_
