// Looks at a window on the X display for the host scripts: keeps a screenshot of it, answers what
// colour a pixel is, waits until the window shows the face in the vice, and closes it or clicks
// in it as a user would.
//
//   vorl_face_probe grab  <window> <file.png>
//   vorl_face_probe pixel <window> <x> <y>
//   vorl_face_probe face  <window> <file.png> <ui-scale> <seconds>
//   vorl_face_probe close <window>
//   vorl_face_probe click <window> <x> <y>
//   vorl_face_probe frame <window>
//
// <window> is an X window id (decimal or 0x hex). face polls until the face is seen or the seconds
// run out, keeps the last screenshot either way, prints what it found and exits 0 only when seen.

#include "FacePixels.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

int usage()
{
    std::fprintf (stderr, "usage: vorl_face_probe grab <window> <file.png>\n"
                          "       vorl_face_probe pixel <window> <x> <y>\n"
                          "       vorl_face_probe face <window> <file.png> <ui-scale> <seconds>\n"
                          "       vorl_face_probe close <window>\n"
                          "       vorl_face_probe click <window> <x> <y>\n"
                          "       vorl_face_probe frame <window>\n");
    return 2;
}

int grab (unsigned long window, const std::string& file)
{
    const auto shot = vorl::test::grabWindow (window);
    if (shot.empty() || ! shot.writePng (file))
    {
        std::fprintf (stderr, "no picture of window 0x%lx\n", window);
        return 1;
    }
    std::printf ("%s: %d x %d\n", file.c_str(), shot.width(), shot.height());
    return 0;
}

int pixel (unsigned long window, int x, int y)
{
    const auto shot = vorl::test::grabWindow (window);
    if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height())
    {
        std::fprintf (stderr, "(%d, %d) is outside window 0x%lx (%d x %d)\n", x, y, window, shot.width(), shot.height());
        return 1;
    }
    const auto c = shot.at (x, y);
    std::printf ("%d %d %d #%02x%02x%02x%s%s%s\n", c.r, c.g, c.b, c.r, c.g, c.b, vorl::test::isCream (c) ? " cream" : "",
                 vorl::test::isOrange (c) ? " orange" : "", vorl::test::isPurple (c) ? " purple" : "");
    return 0;
}

int face (unsigned long window, const std::string& file, double scale, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double> (seconds);
    vorl::test::Screenshot shot;
    vorl::test::FaceSighting sighting;

    // The window repaints when the program gets to it: look again until it shows the face.
    for (;;)
    {
        shot = vorl::test::grabWindow (window);
        sighting = vorl::test::findFace (shot, scale);
        if (sighting.seen || Clock::now() > deadline)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    if (! shot.empty())
        shot.writePng (file);
    std::printf ("window 0x%lx, %d x %d, kept as %s\n%s\n", window, shot.width(), shot.height(), file.c_str(),
                 sighting.describe().c_str());
    return sighting.seen ? 0 : 1;
}

// How wide the window's frame is on its left, right and bottom: the blue-grey pixels, bluer than
// they are red, from the window's edge along the middle row or column. JUCE's standalone window
// frames its content so; the design's edges there are warm wood.
int frame (unsigned long window)
{
    const auto shot = vorl::test::grabWindow (window);
    if (shot.empty())
    {
        std::fprintf (stderr, "no picture of window 0x%lx\n", window);
        return 1;
    }

    const auto depth = [&] (int x, int y, int dx, int dy)
    {
        auto n = 0;
        for (; x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && shot.at (x, y).b >= shot.at (x, y).r + 8; x += dx, y += dy)
            ++n;
        return n;
    };

    std::printf ("%d %d %d\n", depth (0, shot.height() / 2, 1, 0), depth (shot.width() - 1, shot.height() / 2, -1, 0),
                 depth (shot.width() / 2, shot.height() - 1, 0, -1));
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();

    const std::string command = argv[1];
    const auto window = std::strtoul (argv[2], nullptr, 0);

    if (command == "grab" && argc == 4)
        return grab (window, argv[3]);
    if (command == "pixel" && argc == 5)
        return pixel (window, std::atoi (argv[3]), std::atoi (argv[4]));
    if (command == "face" && argc == 6)
        return face (window, argv[3], std::atof (argv[4]), std::atof (argv[5]));
    if (command == "close" && argc == 3)
        return vorl::test::askToClose (window) ? 0 : 1;
    if (command == "frame" && argc == 3)
        return frame (window);
    if (command == "click" && argc == 5)
        return vorl::test::clickAt (window, std::atoi (argv[3]), std::atoi (argv[4])) ? 0 : 1;
    return usage();
}
