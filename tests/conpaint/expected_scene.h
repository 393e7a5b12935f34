// The picture as a user should see it, written down here apart from the program's own table:
// 44 strokes in drawing order, each a segment or a circle outline, with its pen's colour.
#ifndef EXPECTED_SCENE_H
#define EXPECTED_SCENE_H

#include <vector>

namespace expected_scene {

struct Stroke {
    bool circle;
    int x1, y1, x2, y2;  // segment ends, or the centre (x1, y1) and the radius (x2)
    int r, g, b;
};

inline std::vector<Stroke> strokes() {
    struct Colour {
        int r, g, b;
    };
    std::vector<Stroke> s;
    auto line = [&](int x1, int y1, int x2, int y2, Colour c) {
        s.push_back({false, x1, y1, x2, y2, c.r, c.g, c.b});
    };
    auto circle = [&](int cx, int cy, int radius, Colour c) {
        s.push_back({true, cx, cy, radius, 0, c.r, c.g, c.b});
    };
    const Colour green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, red{255, 0, 0};
    const Colour brown{150, 100, 0}, grey{100, 100, 100}, car{200, 100, 100};
    for (int y = 280; y <= 285; ++y)
        line(635, y, 0, y, green);
    for (int y = 1; y <= 3; ++y)
        line(635, y, 0, y, blue);
    line(80, 200, 80, 280, white);
    line(170, 200, 170, 280, white);
    line(180, 200, 70, 200, red);
    line(180, 200, 125, 140, red);
    line(70, 200, 125, 140, red);
    line(200, 120, 125, 140, red);
    line(180, 200, 255, 180, red);
    line(255, 180, 200, 120, red);
    line(250, 183, 250, 260, white);
    line(170, 280, 250, 260, white);
    line(170, 280, 80, 280, white);
    line(160, 240, 90, 240, blue);
    line(160, 220, 90, 220, blue);
    line(160, 220, 160, 240, blue);
    line(90, 240, 90, 220, blue);
    line(125, 240, 125, 220, blue);
    circle(55, 55, 40, {200, 255, 0});
    line(200, 271, 200, 220, brown);
    line(225, 265, 225, 214, brown);
    line(200, 220, 225, 214, brown);
    line(365, 280, 365, 210, brown);
    line(385, 280, 385, 210, brown);
    circle(375, 160, 50, green);
    circle(480, 270, 10, grey);
    circle(580, 270, 10, grey);
    line(490, 270, 570, 270, car);
    line(470, 270, 455, 270, car);
    line(590, 270, 605, 270, car);
    line(455, 250, 455, 270, car);
    line(455, 250, 500, 245, car);
    line(505, 225, 500, 245, car);
    line(505, 225, 575, 225, car);
    line(575, 245, 575, 225, car);
    line(575, 245, 605, 245, car);
    line(605, 270, 605, 245, car);
    return s;
}

}  // namespace expected_scene

#endif
