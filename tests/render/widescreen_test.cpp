int widescreen_placeholder;
