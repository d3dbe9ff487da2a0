#pragma once
// A stand-in for the viewer: a script that records its working directory and its arguments,
// one per line, in viewer-args.txt in its working directory (written whole, then renamed).

#include <QByteArray>

inline const QByteArray kStubViewerScript =
    "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > viewer-args.tmp && "
    "mv viewer-args.tmp viewer-args.txt\n";
