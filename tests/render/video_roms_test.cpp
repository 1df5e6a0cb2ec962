int video_roms_placeholder;
