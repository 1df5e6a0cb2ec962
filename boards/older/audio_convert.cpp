/*
 * Stretches n stereo frames to about 16/9 as many, carrying the fraction: three frames give 5 and
 * leave 0.33.
 */
#include "boards/older/audio_convert.h"

int ob_audio_convert(ObAudioConvert* st, const int16_t* in, int n, int16_t* out) {
    if (n <= 0) return 0;
    double x = 1.7777777708333333 * n + st->carry;
    int m = (int)x;
    st->carry = x - m;
    int count = m < kObAudioMaxOut ? m : kObAudioMaxOut;
    for (int i = 0; i < count; i++) {
        double p = (double)i * n / count;
        int t = (int)p;
        double f = p - t;
        // Blends from the frame before to the current one; the first frame blends from the last of
        // the previous pull.
        int el = t ? in[2 * (t - 1)] : st->last_l, er = t ? in[2 * (t - 1) + 1] : st->last_r;
        int cl = in[2 * t], cr = in[2 * t + 1];
        out[4 * i] = (int16_t)(int)(el + (cl - el) * f);
        out[4 * i + 1] = (int16_t)(int)(er + (cr - er) * f);
        out[4 * i + 2] = out[4 * i + 3] = 0;
    }
    st->last_l = in[2 * (n - 1)];
    st->last_r = in[2 * (n - 1) + 1];
    return count;
}
