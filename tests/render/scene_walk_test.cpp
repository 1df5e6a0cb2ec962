int scene_walk_placeholder;
