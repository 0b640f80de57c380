# The wizard's pictures: 8-bit bitmaps with their colour tables, drawn by
# pictures/draw_frames.py. Each run of consecutive ids is one page's animation.
bitmap 31900 "pictures/cover1.bmp"
bitmap 31901 "pictures/cover2.bmp"
bitmap 31902 "pictures/cover3.bmp"
bitmap 31910 "pictures/remove1.bmp"
bitmap 31911 "pictures/remove2.bmp"
bitmap 31912 "pictures/remove3.bmp"
bitmap 31600 "pictures/insert1.bmp"
bitmap 31601 "pictures/insert2.bmp"
