// Stand-in for the virtual-MIDI driver installer the installer carries and runs after its
// extraction ("BMIDI_Driver_2.1.0.44.exe /Silent"): it reports the run and succeeds.

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    const bool silent = argc > 1 && std::strcmp (argv[1], "/Silent") == 0;
    std::printf ("Installing the virtual MIDI driver%s\n", silent ? " silently" : "");
    std::printf ("Driver installed.\n");
    return 0;
}
