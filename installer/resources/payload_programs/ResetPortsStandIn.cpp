// Stand-in for the port-reset tool the installer carries ("Reset Quorvane Ports.exe"): it
// reports what it was asked to do. With a port count it would set up that many hub ports;
// with -1 it would remove them (the uninstall script's call).

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf ("Usage: Reset Quorvane Ports <port count | -1>\n");
        return 2;
    }

    const int count = std::atoi (argv[1]);

    if (count < 0)
        std::printf ("Removing Quorvane ports\n");
    else
        std::printf ("Setting up %d Quorvane ports\n", count);

    std::printf ("Done.\n");
    return 0;
}
