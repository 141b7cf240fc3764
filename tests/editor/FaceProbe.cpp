// Looks at a window on the X display for the host scripts: keeps a screenshot of it, answers what
// colour a pixel is, waits until the window shows the face in the vice, and closes it or clicks
// in it as a user would. Then compares the screenshots it kept, a rectangle at a time.
//
//   vorl_face_probe grab  <window> <file.png>
//   vorl_face_probe pixel <window> <x> <y>
//   vorl_face_probe face  <window> <file.png> <ui-scale> <seconds>
//   vorl_face_probe close <window>
//   vorl_face_probe click <window> <x> <y>
//   vorl_face_probe frame <window>
//   vorl_face_probe panel <window> <x> <y> <pixel-scale> <panel.png>
//   vorl_face_probe mean <file.png> <x> <y> <w> <h>
//   vorl_face_probe compare <a.png> <b.png> <x> <y> <w> <h> [<levels>]
//
// <window> is an X window id (decimal or 0x hex). face polls until the face is seen or the seconds
// run out, keeps the last screenshot either way, prints what it found and exits 0 only when seen.
// mean prints the mean red, green and blue of a rectangle of a picture; compare prints how many of
// its pixels differ between two pictures, in any channel by more than the levels (0 unless given),
// and exits 0 when none do, 1 when some do, as cmp does. panel prints how far the panel's strip
// beside the vice, with the design's top left corner near (x, y) and the pixel scale given, differs
// from the same strip of a panel picture of the art, and exits 0 when it is within the tolerance
// of a strip drawn from that picture, 1 when not.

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
                          "       vorl_face_probe frame <window>\n"
                          "       vorl_face_probe panel <window> <x> <y> <pixel-scale> <panel.png>\n"
                          "       vorl_face_probe mean <file.png> <x> <y> <w> <h>\n"
                          "       vorl_face_probe compare <a.png> <b.png> <x> <y> <w> <h> [<levels>]\n");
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
        std::fprintf (stderr, "(%d, %d) is outside window 0x%lx (%d x %d)\n", x, y, window, shot.width(),
                      shot.height());
        return 1;
    }
    const auto c = shot.at (x, y);
    std::printf ("%d %d %d #%02x%02x%02x%s%s%s\n", c.r, c.g, c.b, c.r, c.g, c.b,
                 vorl::test::isCream (c) ? " cream" : "", vorl::test::isOrange (c) ? " orange" : "",
                 vorl::test::isPurple (c) ? " purple" : "");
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

    const auto depth = [&] (int x, int y, int dx, int dy) {
        auto n = 0;
        for (; x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && shot.at (x, y).b >= shot.at (x, y).r + 8;
             x += dx, y += dy)
            ++n;
        return n;
    };

    std::printf ("%d %d %d\n", depth (0, shot.height() / 2, 1, 0), depth (shot.width() - 1, shot.height() / 2, -1, 0),
                 depth (shot.width() / 2, shot.height() - 1, 0, -1));
    return 0;
}

int panel (unsigned long window, int x, int y, double pixelScale, const std::string& file)
{
    const auto art = vorl::test::Screenshot::readPng (file);
    const auto difference = vorl::test::panelDifference (vorl::test::grabWindow (window), x, y, pixelScale, art);
    if (difference < 0.0)
    {
        std::fprintf (stderr, "no panel strip at a pixel scale of %g in window 0x%lx, or %s is no picture\n",
                      pixelScale, window, file.c_str());
        return 2;
    }
    std::printf ("%.2f %% of the panel's strip differs from %s (at most %.0f %% when drawn from it)\n",
                 100.0 * difference, file.c_str(), 100.0 * vorl::test::panelTolerance);
    return difference <= vorl::test::panelTolerance ? 0 : 1;
}

struct Box
{
    int x, y, w, h;
};

Box boxFrom (char** argv)
{
    return { std::atoi (argv[0]), std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]) };
}

// The picture kept in a file, when the rectangle lies inside it; an empty one, said why, when not.
vorl::test::Screenshot pictureFor (const std::string& file, Box box)
{
    auto shot = vorl::test::Screenshot::readPng (file);
    if (shot.empty())
        std::fprintf (stderr, "%s is not a picture\n", file.c_str());
    else if (box.w <= 0 || box.h <= 0 || box.x < 0 || box.y < 0 || box.x + box.w > shot.width()
             || box.y + box.h > shot.height())
    {
        std::fprintf (stderr, "%d x %d at (%d, %d) is not inside %s (%d x %d)\n", box.w, box.h, box.x, box.y,
                      file.c_str(), shot.width(), shot.height());
        shot = {};
    }
    return shot;
}

int mean (const std::string& file, Box box)
{
    const auto shot = pictureFor (file, box);
    if (shot.empty())
        return 2;

    double r = 0.0, g = 0.0, b = 0.0;
    for (auto y = box.y; y < box.y + box.h; ++y)
        for (auto x = box.x; x < box.x + box.w; ++x)
        {
            const auto c = shot.at (x, y);
            r += c.r;
            g += c.g;
            b += c.b;
        }
    const auto count = static_cast<double> (box.w) * static_cast<double> (box.h);
    std::printf ("%.0f %.0f %.0f\n", r / count, g / count, b / count);
    return 0;
}

int compare (const std::string& fileA, const std::string& fileB, Box box, int levels)
{
    const auto a = pictureFor (fileA, box);
    const auto b = pictureFor (fileB, box);
    if (a.empty() || b.empty())
        return 2;

    const auto apart = [levels] (int u, int v) { return std::abs (u - v) > levels; };
    auto differing = 0;
    for (auto y = box.y; y < box.y + box.h; ++y)
        for (auto x = box.x; x < box.x + box.w; ++x)
        {
            const auto p = a.at (x, y), q = b.at (x, y);
            differing += apart (p.r, q.r) || apart (p.g, q.g) || apart (p.b, q.b) ? 1 : 0;
        }
    std::printf ("%d of %d pixels differ\n", differing, box.w * box.h);
    return differing == 0 ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();

    const std::string command = argv[1];
    if (command == "mean" && argc == 7)
        return mean (argv[2], boxFrom (argv + 3));
    if (command == "compare" && (argc == 8 || argc == 9))
        return compare (argv[2], argv[3], boxFrom (argv + 4), argc == 9 ? std::atoi (argv[8]) : 0);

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
    if (command == "panel" && argc == 7)
        return panel (window, std::atoi (argv[3]), std::atoi (argv[4]), std::atof (argv[5]), argv[6]);
    if (command == "click" && argc == 5)
        return vorl::test::clickAt (window, std::atoi (argv[3]), std::atoi (argv[4])) ? 0 : 1;
    return usage();
}
