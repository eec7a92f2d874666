#!/usr/bin/env bash
# Regenerates the captured FFprobe and FFmpeg output in this folder from small
# clips made with FFmpeg's lavfi sources. Run it by hand after a change of the
# FFmpeg version the program is tested with; the tests read the captures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

q=(-v error -y)
tone() { echo "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=$1"; }
probe() { ffprobe -v error -print_format json -show_format -show_streams "$1" > "$here/$2" 2>&1 || true; }

# 1920x1080 MPEG-2 4:2:2 at 50 Mb/s, top field first, eight mono 24-bit tracks.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=1920x1080:rate=25 $(tone 1) -t 1 \
    -filter_complex "[1:a]volume=-4.9dB,asplit=8[a0][a1][a2][a3][a4][a5][a6][a7]" \
    -map 0:v -map "[a0]" -map "[a1]" -map "[a2]" -map "[a3]" -map "[a4]" -map "[a5]" -map "[a6]" -map "[a7]" \
    -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 \
    -flags +ildct+ilme -top 1 -c:a pcm_s24le -timecode 00:00:00:00 -f mxf conform.mxf
probe conform.mxf probe_mxf_8mono.txt

# Two mono tracks, a 10:00:00:00 timecode, bottom field first.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=720x576:rate=25 $(tone 1) -t 1 \
    -filter_complex "[1:a]asplit=2[a0][a1]" -map 0:v -map "[a0]" -map "[a1]" \
    -c:v mpeg2video -flags +ildct+ilme -top 0 -c:a pcm_s24le -timecode 10:00:00:00 -f mxf tc10.mxf
probe tc10.mxf probe_mxf_2mono_tc10.txt

# A stereo track followed by a 6-channel track.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 $(tone 1) -t 1 \
    -filter_complex "[1:a]asplit=2[s][m];[s]pan=stereo|c0=c0|c1=c0[st];[m]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[sx]" \
    -map 0:v -map "[st]" -map "[sx]" -c:v mpeg2video -c:a:0 pcm_s16le -ar:a:0 48000 \
    -c:a:1 pcm_s24le -ar:a:1 44100 stereo_6ch.mov
probe stereo_6ch.mov probe_mov_stereo_6ch.txt

# H.264 and AAC stereo in MP4, no timecode.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 $(tone 1) -t 1 -ac 2 \
    -c:v libx264 -preset ultrafast -c:a aac h264.mp4
probe h264.mp4 probe_mp4_h264_aac.txt

# 29.97 drop frame, the timecode only on the streams.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=30000/1001 $(tone 1) -t 1 -ac 2 \
    -c:v mpeg2video -c:a pcm_s24le -timecode "01:00:00;00" dropframe.mov
probe dropframe.mov probe_mov_dropframe.txt

# One mono track only; no audio at all; audio only.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 $(tone 1) -t 1 -ac 1 \
    -c:v mpeg2video -c:a pcm_s24le mono.mov
probe mono.mov probe_mov_mono.txt
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video silent.mov
probe silent.mov probe_mov_no_audio.txt
ffmpeg "${q[@]}" $(tone 1) -ac 2 -c:a pcm_s24le audio_only.wav
probe audio_only.wav probe_wav_audio_only.txt

# Not a video: FFprobe's error line, then an empty JSON object.
echo "not a video" > "text file.mov"
probe "text file.mov" probe_text_file.txt
sed -i "s|$work/||g" "$here/probe_text_file.txt"

# The measurement's own command on a 12-second stereo tone at about -23 LUFS,
# in a file whose name FFmpeg echoes with non-ASCII letters.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 $(tone 12) -t 12 \
    -af volume=-1.9dB -ac 2 -c:v mpeg2video -c:a pcm_s24le "Spot_Ärger_ß.mov"
ffmpeg -hide_banner -nostats -i "Spot_Ärger_ß.mov" \
    -filter_complex "[0:1][0:1]amerge=inputs=2,pan=stereo|c0=c0|c1=c1[mix];[mix]ebur128=peak=true" \
    -acodec pcm_s24le -f wav tone.wav -y > "$here/ebur128_tone_12s.txt" 2>&1

# Leading silence, a silence in the middle and a clipped burst.
# Float samples keep the burst above full scale.
ev="if(lt(t\\,0.5)\\,0\\,if(between(t\\,3\\,4)\\,0\\,if(between(t\\,5\\,5.3)\\,1.2*sin(2*PI*1000*t)\\,0.1*sin(2*PI*1000*t))))"
ffmpeg "${q[@]}" -f lavfi -i "aevalsrc=exprs=$ev|$ev:s=48000:d=7" \
    -f lavfi -i testsrc=size=320x240:rate=25 -t 7 -map 1:v -map 0:a -c:v mpeg2video -c:a pcm_f32le events.mov
ffmpeg -hide_banner -nostats -i events.mov \
    -filter_complex "[0:1][0:1]amerge=inputs=2,pan=stereo|c0=c0|c1=c1[mix];[mix]ebur128=peak=true" \
    -acodec pcm_s24le -f wav events.wav -y > "$here/ebur128_events_7s.txt" 2>&1

# Half a second of audio: five meter lines, no usable summary.
ffmpeg "${q[@]}" -f lavfi -i testsrc=size=320x240:rate=25 $(tone 0.5) -t 0.5 -ac 2 \
    -c:v mpeg2video -c:a pcm_s24le short.mov
ffmpeg -hide_banner -nostats -i short.mov \
    -filter_complex "[0:1][0:1]amerge=inputs=2,pan=stereo|c0=c0|c1=c1[mix];[mix]ebur128=peak=true" \
    -acodec pcm_s24le -f wav short.wav -y > "$here/ebur128_short_0.5s.txt" 2>&1

ls -la "$here"
