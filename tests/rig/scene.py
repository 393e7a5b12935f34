"""The picture that conpaint paints, as points of its client area: where each part of the scene
must show its pen's colour, and where nothing is drawn. The origin is where the console's text
begins."""

GREEN, BLUE, WHITE, RED = (0, 255, 0), (0, 0, 255), (255, 255, 255), (255, 0, 0)
SUN, BROWN, GREY, PALE_RED = (200, 255, 0), (150, 100, 0), (100, 100, 100), (200, 100, 100)
# Points on the strokes, in the window's client area, and the colour each shows.
PAINTED = [
    ((300, 282), GREEN, "ground band"),
    ((600, 285), GREEN, "ground band, last line"),
    ((300, 2), BLUE, "band along the top edge"),
    ((80, 240), WHITE, "front, left wall"),
    ((170, 240), WHITE, "front, right wall"),
    ((125, 280), WHITE, "foot of the front wall, over the ground"),
    ((80, 200), RED, "roof base, over the wall's top"),
    ((125, 200), RED, "roof base"),
    ((250, 220), WHITE, "far corner of the side wall"),
    ((125, 230), BLUE, "window, middle bar"),
    ((15, 55), SUN, "sun, leftmost point"),
    ((55, 15), SUN, "sun, top"),
    ((200, 250), BROWN, "door, near edge"),
    ((365, 250), BROWN, "tree trunk, left edge"),
    ((375, 110), GREEN, "tree crown, top"),
    ((480, 260), GREY, "left wheel, top"),
    ((580, 280), GREY, "right wheel, bottom"),
    ((530, 270), PALE_RED, "car, bottom between the wheels"),
    ((540, 225), PALE_RED, "car, cabin roof"),
    ((455, 260), PALE_RED, "car, left end"),
    ((605, 258), PALE_RED, "car, right end: the last stroke"),
]
# Places no stroke reaches: the circles are outlines, and between the figures nothing is drawn.
UNPAINTED = [((55, 55), "inside the sun"), ((375, 160), "inside the crown"),
             ((300, 150), "sky between house and tree"), ((480, 270), "inside a wheel")]
