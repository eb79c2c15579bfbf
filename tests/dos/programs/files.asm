; Creates files and sets their dates and attributes the ways the program
; does, including the calls DOSBox ignores:
;   A.TXT      dated 1995-08-24 09:30:00, then opened again and dated
;              2001-01-01 12:00:00 (the last date counts)
;   B.TXT      created read-only (CX=1), then given an impossible date
;   SUB\C.TXT  dated 1999-12-31 23:59:58, then made read-only by 4301h
;   D.TXT      made read-only, then writable again by 4301h
        org     100h
        mov     dx, nameA
        xor     cx, cx
        call    createWrite
        mov     cx, (9 << 11) | (30 << 5)
        mov     dx, ((1995 - 1980) << 9) | (8 << 5) | 24
        call    dateClose
        mov     ax, 3D02h
        mov     dx, nameA
        int     21h
        mov     bx, ax
        mov     cx, 12 << 11
        mov     dx, ((2001 - 1980) << 9) | (1 << 5) | 1
        call    dateClose

        mov     dx, nameB
        mov     cx, 1
        call    createWrite
        mov     cx, 0
        mov     dx, ((2001 - 1980) << 9) | (13 << 5) | 1
        call    dateClose

        mov     ah, 39h
        mov     dx, nameSub
        int     21h
        mov     dx, nameC
        xor     cx, cx
        call    createWrite
        mov     cx, (23 << 11) | (59 << 5) | 29
        mov     dx, ((1999 - 1980) << 9) | (12 << 5) | 31
        call    dateClose
        mov     ax, 4301h
        mov     cx, 21h
        mov     dx, nameC
        int     21h

        mov     dx, nameD
        xor     cx, cx
        call    createWrite
        mov     ah, 3Eh
        int     21h
        mov     ax, 4301h
        mov     cx, 1
        mov     dx, nameD
        int     21h
        mov     ax, 4301h
        mov     cx, 20h
        mov     dx, nameD
        int     21h
        mov     ax, 4C00h
        int     21h

; Creates the file named at DX with attributes CX and writes "data" to it;
; BX = the handle.
createWrite:
        mov     ah, 3Ch
        int     21h
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 4
        mov     dx, data
        int     21h
        ret

; Sets handle BX's time CX and date DX, then closes it.
dateClose:
        mov     ax, 5701h
        int     21h
        mov     ah, 3Eh
        int     21h
        ret

nameA   db      'A.TXT', 0
nameB   db      'B.TXT', 0
nameSub db      'SUB', 0
nameC   db      'SUB\C.TXT', 0
nameD   db      'D.TXT', 0
data    db      'data'
