// bramlet-render: plays a Standard MIDI File, or a short built-in phrase, through the plug-in
// loaded as a host loads it, and writes the audio to a WAV file. See --help.
#include "tools/render/renderer.h"

int main(int argc, char** argv) { return bramlet::render::main_program(argc, argv); }
