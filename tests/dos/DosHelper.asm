; The resident test helper, loaded in the emulated PC before the program
; under test. DOSBox runs a program faithfully but shows little of what it
; did: a redirection misses BIOS teletype output, it ignores set-date and
; set-attributes calls, and keys and screens need a person. So the helper
; sits on INT 10h, 16h, 20h and 21h and
; - answers BIOS key reads (16h/00h, 10h; peeks 01h, 11h) from E:\KEYS.BIN:
;   a header key (served once the script has ended), then one key per
;   record, character code first, then scan code;
; - saves the screen at every key read in a graphics mode to E:\SCRnnn.DMP:
;   mode word, 17 palette registers (16 + border), 256 DAC entries, then
;   video memory as 64 KB slices (four planes for 0Dh/12h, the first 64 KB
;   for 13h, five banks for VESA 101h);
; - appends the console to E:\CONSOLE.OUT in order: DOS output to standard
;   output (02h, 06h, 09h, 40h on handle 1) and BIOS teletype (10h/0Eh);
; - appends every create, open, set-date and set-attributes call to
;   E:\FILES.LOG (and every make-directory, whose folder DOSBox makes
;   private) as a record: AH, AL, BX, CX, DX, the result AX, the carry
;   flag (one byte), then the file name (DS:DX, or DS:SI for 6Ch) as ASCIIZ,
;   empty for set-date;
; - records the exit code (4Ch; 0 for 00h and INT 20h) as one byte in
;   E:\EXIT.COD;
; - keeps DOS's read-only rule, which DOSBox, running as root, does not:
;   files listed in E:\RDONLY.LST (canonical names, each ending in NUL) or
;   made read-only during the run (create with attribute 01h, 4301h) cannot
;   be created over, opened for writing or deleted (access denied), and
;   4300h reports their read-only bit.
; Buffers go to their files at every key read, before the program ends and
; whenever one fills up. The files are opened and closed around each write
; under the helper's own PSP, so the program's handle table is never used.
; The run script creates E:\CONSOLE.OUT, E:\FILES.LOG and E:\EXIT.COD
; empty beforehand.
        cpu     386
        org     100h

kConBufSize     equ     4096
kLogBufSize     equ     2048
kNameMax        equ     128
kRoTableSize    equ     2048

%macro DOS 0                      ; INT 21h past our own hook
        pushf
        call    far [cs:old21]
%endmacro
%macro BIOS10 0
        pushf
        call    far [cs:old10]
%endmacro

start:  jmp     install

old10   dd      0
old20   dd      0
old16   dd      0
old21   dd      0
keyPos  dd      2                 ; next record in KEYS.BIN
endKey  dw      1C0Dh             ; replaced from the file's header
conLen  dw      0
logLen  dw      0
roLen   dw      0
savedPsp dw     0
dumpHandle dw   0
saveIndex db    0
saveMap db      0
saveWindow dw   0
fileAX  dw      0                 ; the caller's registers around a logged call
fileBX  dw      0
fileCX  dw      0
fileDX  dw      0
fileSI  dw      0
fileDS  dw      0

keysName db     'E:\KEYS.BIN',0
conName  db     'E:\CONSOLE.OUT',0
logName  db     'E:\FILES.LOG',0
roName   db     'E:\RDONLY.LST',0
exitName db     'E:\EXIT.COD',0
exitCode db     0
dumpName db     'E:\SCR000.DMP',0
kDumpDigits equ dumpName + 6

; ---------------------------------------------------------------- INT 10h
int10:
        cmp     ah, 0Eh
        jne     .chain
        call    conPut
.chain: jmp     far [cs:old10]

; ---------------------------------------------------------------- INT 20h
int20:
        push    ds
        push    cs
        pop     ds
        call    flushAll
        mov     byte [exitCode], 0
        call    saveExitCode
        pop     ds
        jmp     far [cs:old20]

; ---------------------------------------------------------------- INT 16h
int16:
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
        cmp     ah, 01h
        je      .peek
        cmp     ah, 11h
        je      .peek
        jmp     far [cs:old16]
.read:  sti
        push    ds
        push    cs
        pop     ds
        call    flushAll
        call    dumpScreen
        call    fetchKey
        add     dword [keyPos], 2
        pop     ds
        iret
.peek:  sti
        push    ds
        push    cs
        pop     ds
        call    fetchKey
        pop     ds
        push    bp                ; a key is always there: clear ZF
        mov     bp, sp
        and     word [bp+6], 0FFBFh
        pop     bp
        iret

; AX = the key at keyPos, or endKey when the script has ended. DS = CS.
fetchKey:
        push    bx
        push    cx
        push    dx
        call    enterPsp
        mov     ax, [endKey]
        push    ax
        mov     ax, 3D00h
        mov     dx, keysName
        DOS
        jc      .out
        mov     bx, ax
        mov     dx, [keyPos]
        mov     cx, [keyPos+2]
        mov     ax, 4200h
        DOS
        mov     ah, 3Fh
        mov     cx, 2
        mov     dx, keyRecord
        DOS
        jc      .close
        cmp     ax, 2
        jne     .close
        pop     ax
        mov     ax, [keyRecord]
        push    ax
.close: mov     ah, 3Eh
        DOS
.out:   call    leavePsp
        pop     ax
        pop     dx
        pop     cx
        pop     bx
        ret

; ---------------------------------------------------------------- INT 21h
int21:
        cmp     ah, 3Ch
        je      .guard
        cmp     ah, 5Bh
        je      .guard
        cmp     ah, 41h
        je      .guard
        cmp     ax, 4300h
        je      .getAttributes
        cmp     ah, 3Dh
        jne     .extended
        test    al, 3
        jnz     .guard
        jmp     .dispatch
.extended:
        cmp     ah, 6Ch
        jne     .dispatch
        test    bl, 3
        jz      .dispatch
        push    dx
        mov     dx, si
        call    isReadOnly
        pop     dx
        jc      .denied
        jmp     .dispatch
.guard: call    isReadOnly
        jnc     .dispatch
.denied:
        mov     ax, 5             ; access denied
        stc
        retf    2
.getAttributes:
        DOS
        jc      .gotAttributes
        call    isReadOnly
        jnc     .gotAttributes
        or      cx, 1             ; (clears the carry)
.gotAttributes:
        retf    2
.dispatch:
        cmp     ah, 02h
        je      .char
        cmp     ah, 06h
        je      .direct
        cmp     ah, 09h
        je      .string
        cmp     ah, 40h
        je      .write
        cmp     ah, 4Ch
        je      .exit
        cmp     ah, 00h
        je      .exit
        cmp     ah, 39h
        je      .file
        cmp     ah, 3Ch
        je      .file
        cmp     ah, 3Dh
        je      .file
        cmp     ah, 5Bh
        je      .file
        cmp     ah, 6Ch
        je      .file
        cmp     ax, 5701h
        je      .file
        cmp     ax, 4301h
        je      .file
.chain: jmp     far [cs:old21]
.direct:
        cmp     dl, 0FFh          ; 06h with FFh reads a key instead
        je      .chain
.char:  push    ax
        mov     al, dl
        call    conPut
        pop     ax
        jmp     .chain
.string:
        push    ax
        push    si
        mov     si, dx
.next:  mov     al, [si]
        cmp     al, '$'
        je      .end
        call    conPut
        inc     si
        jmp     .next
.end:   pop     si
        pop     ax
        jmp     .chain
.write: cmp     bx, 1
        jne     .chain
        push    ax
        push    cx
        push    si
        mov     si, dx
        jcxz    .wend
.wnext: mov     al, [si]
        call    conPut
        inc     si
        loop    .wnext
.wend:  pop     si
        pop     cx
        pop     ax
        jmp     .chain
.exit:  push    ds
        push    cs
        pop     ds
        call    flushAll
        mov     [exitCode], al    ; 00h ends with code 0
        cmp     ah, 4Ch
        je      .code
        mov     byte [exitCode], 0
.code:  call    saveExitCode
        pop     ds
        jmp     .chain
.file:  mov     [cs:fileAX], ax
        mov     [cs:fileBX], bx
        mov     [cs:fileCX], cx
        mov     [cs:fileDX], dx
        mov     [cs:fileSI], si
        mov     [cs:fileDS], ds
        DOS
        pushf
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    ds
        push    es
        mov     bx, sp            ; the result flags, for the carry
        mov     cl, [ss:bx+16]
        and     cl, 1
        push    cs
        pop     ds
        mov     [logCarry], cl
        mov     [logResult], ax
        call    logCall
        cmp     byte [logCarry], 0
        jne     .logged
        call    trackReadOnly
.logged:
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        popf
        retf    2                 ; the caller gets the service's flags

; Appends the record of the call in fileAX.. to the log. DS = CS.
logCall:
        push    ax
        push    cx
        push    si
        mov     si, fileAX
        mov     al, [si+1]        ; AH first, then AL
        call    logPut
        mov     al, [si]
        call    logPut
        mov     si, fileBX        ; BX, CX, DX as they are in memory
        mov     cx, 6
.regs:  mov     al, [si]
        call    logPut
        inc     si
        loop    .regs
        mov     al, [logResult]
        call    logPut
        mov     al, [logResult+1]
        call    logPut
        mov     al, [logCarry]
        call    logPut
        mov     ax, [fileAX]
        cmp     ah, 57h
        je      .nameEnd
        mov     si, [fileDX]
        cmp     ah, 6Ch
        jne     .name
        mov     si, [fileSI]
.name:  push    es
        mov     es, [fileDS]
        mov     cx, kNameMax
.char:  mov     al, [es:si]
        or      al, al
        jz      .nameDone
        call    logPut
        inc     si
        loop    .char
.nameDone:
        pop     es
.nameEnd:
        xor     al, al
        call    logPut
        pop     si
        pop     cx
        pop     ax
        ret

; Writes exitCode to E:\EXIT.COD (made empty by the run script). DS = CS.
saveExitCode:
        push    cx
        push    dx
        push    si
        mov     dx, exitName
        mov     si, exitCode
        mov     cx, 1
        call    appendFile
        pop     si
        pop     dx
        pop     cx
        ret

; ---------------------------------------------------------------- read-only
; After a successful create or set-attributes call (fileAX..): keeps the
; table of read-only files up to date. DS = CS.
trackReadOnly:
        mov     ax, [fileAX]
        cmp     ah, 3Ch
        je      .created
        cmp     ah, 5Bh
        je      .created
        cmp     ax, 4301h
        jne     .out
        mov     ax, 4300h         ; DOS directories keep no read-only bit
        push    ds
        mov     dx, [fileDX]
        mov     ds, [fileDS]
        DOS
        pop     ds
        jc      .out
        test    cl, 10h
        jnz     .out
        call    canonFileName
        test    byte [fileCX], 1
        jz      .writable
        call    addReadOnly
        ret
.writable:
        call    removeReadOnly
        ret
.created:
        test    byte [fileCX], 1
        jz      .out
        call    canonFileName
        call    addReadOnly
.out:   ret

; The canonical form of the logged call's name (fileDS:fileDX).
canonFileName:
        push    ds
        push    si
        mov     si, [fileDX]
        mov     ds, [fileDS]
        call    canon
        pop     si
        pop     ds
        ret

; CF = 1 when the file named at DS:DX is read-only. Keeps every register.
isReadOnly:
        push    bx
        push    si
        push    ds
        mov     si, dx
        call    canon
        push    cs
        pop     ds
        call    findReadOnly
        cmc
        pop     ds
        pop     si
        pop     bx
        ret

; DOS's canonical form (60h) of the name at DS:SI into canonBuf; empty
; when it has none.
canon:
        push    ax
        push    di
        push    es
        push    cs
        pop     es
        mov     di, canonBuf
        mov     ah, 60h
        DOS
        jnc     .done
        mov     byte [es:canonBuf], 0
.done:  pop     es
        pop     di
        pop     ax
        ret

; CF = 0 and BX = its entry when canonBuf is in the table. DS = CS.
findReadOnly:
        push    ax
        push    cx
        push    si
        push    di
        cmp     byte [canonBuf], 0
        je      .absent
        mov     bx, roTable
.entry: mov     cx, roTable
        add     cx, [roLen]
        cmp     bx, cx
        jae     .absent
        mov     si, bx
        mov     di, canonBuf
.same:  mov     al, [si]
        cmp     al, [di]
        jne     .next
        or      al, al
        jz      .found
        inc     si
        inc     di
        jmp     .same
.next:  mov     si, bx
.skip:  lodsb
        or      al, al
        jnz     .skip
        mov     bx, si
        jmp     .entry
.found: clc
        jmp     .out
.absent:
        stc
.out:   pop     di
        pop     si
        pop     cx
        pop     ax
        ret

; Adds canonBuf to the table, if it is not there and fits. DS = ES = CS.
addReadOnly:
        call    findReadOnly
        jnc     .out
        cmp     byte [canonBuf], 0
        je      .out
        push    es
        push    cs
        pop     es
        mov     si, canonBuf
        xor     cx, cx
.length:
        inc     cx
        lodsb
        or      al, al
        jnz     .length
        mov     ax, [roLen]
        add     ax, cx
        cmp     ax, kRoTableSize
        ja      .full
        mov     di, roTable
        add     di, [roLen]
        mov     [roLen], ax
        mov     si, canonBuf
        rep     movsb
.full:  pop     es
.out:   ret

; Takes canonBuf out of the table. DS = CS.
removeReadOnly:
        call    findReadOnly
        jc      .out
        push    es
        push    cs
        pop     es
        mov     si, bx
.skip:  lodsb
        or      al, al
        jnz     .skip
        mov     di, bx            ; the rest moves down over the entry
        mov     cx, roTable
        add     cx, [roLen]
        sub     cx, si
        mov     ax, si
        sub     ax, bx
        sub     [roLen], ax
        rep     movsb
        pop     es
.out:   ret

; ---------------------------------------------------------------- buffers
; conPut: AL to the console buffer. Any DS.
conPut:
        push    bx
        mov     bx, [cs:conLen]
        cmp     bx, kConBufSize
        jb      .room
        push    ds
        push    cs
        pop     ds
        call    flushConsole
        pop     ds
        xor     bx, bx
.room:  mov     [cs:conBuf+bx], al
        inc     bx
        mov     [cs:conLen], bx
        pop     bx
        ret

; logPut: AL to the log buffer. DS = CS.
logPut:
        push    bx
        mov     bx, [logLen]
        cmp     bx, kLogBufSize
        jb      .room
        call    flushLog
        xor     bx, bx
.room:  mov     [logBuf+bx], al
        inc     bx
        mov     [logLen], bx
        pop     bx
        ret

; DS = CS for all of these.
flushAll:
        call    flushConsole
        call    flushLog
        ret

flushConsole:
        push    cx
        push    dx
        push    si
        mov     dx, conName
        mov     si, conBuf
        mov     cx, [conLen]
        call    appendFile
        mov     word [conLen], 0
        pop     si
        pop     dx
        pop     cx
        ret

flushLog:
        push    cx
        push    dx
        push    si
        mov     dx, logName
        mov     si, logBuf
        mov     cx, [logLen]
        call    appendFile
        mov     word [logLen], 0
        pop     si
        pop     dx
        pop     cx
        ret

; Appends CX bytes at DS:SI to the file named at DS:DX.
appendFile:
        jcxz    .none
        push    ax
        push    bx
        push    cx
        push    dx
        call    enterPsp
        mov     ax, 3D01h
        DOS
        jc      .fail
        mov     bx, ax
        push    cx
        xor     cx, cx
        xor     dx, dx
        mov     ax, 4202h
        DOS
        pop     cx
        mov     dx, si
        mov     ah, 40h
        DOS
        mov     ah, 3Eh
        DOS
.fail:  call    leavePsp
        pop     dx
        pop     cx
        pop     bx
        pop     ax
.none:  ret

; The helper's own PSP while it uses files, the program's again after.
enterPsp:
        push    ax
        push    bx
        mov     ah, 51h
        DOS
        mov     [cs:savedPsp], bx
        mov     bx, cs
        mov     ah, 50h
        DOS
        pop     bx
        pop     ax
        ret

leavePsp:
        push    ax
        push    bx
        mov     bx, [cs:savedPsp]
        mov     ah, 50h
        DOS
        pop     bx
        pop     ax
        ret

; ---------------------------------------------------------------- screens
; Saves the screen when it is in one of the graphics modes. DS = CS.
dumpScreen:
        pushad
        push    es
        mov     ax, 4F03h
        BIOS10
        cmp     ax, 004Fh
        jne     .bios
        and     bx, 3FFFh
        cmp     bx, 101h
        jne     .bios
        mov     [screenMode], bx
        jmp     .graphics
.bios:  mov     ah, 0Fh
        BIOS10
        and     ax, 7Fh
        mov     [screenMode], ax
        cmp     al, 0Dh
        je      .graphics
        cmp     al, 12h
        je      .graphics
        cmp     al, 13h
        je      .graphics
        jmp     .out
.graphics:
        push    cs
        pop     es
        mov     ax, 1009h         ; palette registers and border
        mov     dx, palette
        BIOS10
        mov     ax, 1017h         ; the whole DAC
        xor     bx, bx
        mov     cx, 256
        mov     dx, dac
        BIOS10
        call    nextDumpName
        call    enterPsp
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, dumpName
        DOS
        jc      .done
        mov     [dumpHandle], ax
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 2 + 17 + 768
        mov     dx, screenMode
        DOS
        mov     ax, [screenMode]
        cmp     ax, 13h
        je      .linear
        cmp     ax, 101h
        je      .banks
        ; Planar: each plane through the read map select.
        mov     dx, 3CEh
        in      al, dx
        mov     [saveIndex], al
        mov     al, 4
        out     dx, al
        inc     dx
        in      al, dx
        mov     [saveMap], al
        xor     cl, cl
.plane: mov     dx, 3CEh
        mov     al, 4
        out     dx, al
        inc     dx
        mov     al, cl
        out     dx, al
        call    writeWindow
        inc     cl
        cmp     cl, 4
        jb      .plane
        mov     dx, 3CEh
        mov     al, 4
        out     dx, al
        inc     dx
        mov     al, [saveMap]
        out     dx, al
        dec     dx
        mov     al, [saveIndex]
        out     dx, al
        jmp     .close
.linear:
        call    writeWindow
        jmp     .close
.banks: mov     ax, 4F05h         ; where window A is now
        mov     bx, 0100h
        BIOS10
        mov     [saveWindow], dx
        xor     cx, cx
.bank:  push    cx
        mov     ax, 4F05h
        xor     bx, bx
        mov     dx, cx
        BIOS10
        call    writeWindow
        pop     cx
        inc     cx
        cmp     cx, 5             ; 640 x 480 bytes: banks 0 to 4
        jb      .bank
        mov     ax, 4F05h
        xor     bx, bx
        mov     dx, [saveWindow]
        BIOS10
.close: mov     bx, [dumpHandle]
        mov     ah, 3Eh
        DOS
.done:  call    leavePsp
.out:   pop     es
        popad
        ret

; Writes A000h:0000-FFFFh to the dump file, in two halves.
writeWindow:
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        mov     bx, [cs:dumpHandle]
        mov     ax, 0A000h
        mov     ds, ax
        mov     ah, 40h
        mov     cx, 8000h
        xor     dx, dx
        DOS
        mov     ah, 40h
        mov     cx, 8000h
        mov     dx, 8000h
        DOS
        pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; Counts the three digits of dumpName up by one (SCR001 is the first).
nextDumpName:
        mov     bx, kDumpDigits + 2
.digit: inc     byte [bx]
        cmp     byte [bx], '9'
        jbe     .ok
        mov     byte [bx], '0'
        dec     bx
        cmp     bx, kDumpDigits
        jae     .digit
.ok:    ret

; ---------------------------------------------------------------- data
; The dump header, written in one piece.
screenMode dw   0
palette times 17 db 0
dac     times 768 db 0
canonBuf times 128 db 0
keyRecord dw    0
logResult dw    0
logCarry db     0

; ---------------------------------------------------------------- install
; Everything from here on is dropped once the helper is resident, except
; the buffers, which reuse this space.
install:
        mov     dword [keyPos], 0
        call    fetchKeyAtInstall
        mov     [endKey], ax
        mov     dword [keyPos], 2

        mov     ax, 3D00h         ; the files read-only before the run
        mov     dx, roName
        int     21h
        jc      .noList
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, kRoTableSize
        mov     dx, roTable
        int     21h
        jc      .listRead
        mov     [roLen], ax
.listRead:
        mov     ah, 3Eh
        int     21h
.noList:

        mov     ax, 3510h
        int     21h
        mov     [old10], bx
        mov     [old10+2], es
        mov     ax, 3520h
        int     21h
        mov     [old20], bx
        mov     [old20+2], es
        mov     ax, 3516h
        int     21h
        mov     [old16], bx
        mov     [old16+2], es
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21+2], es

        mov     ax, 2510h
        mov     dx, int10
        int     21h
        mov     ax, 2520h
        mov     dx, int20
        int     21h
        mov     ax, 2516h
        mov     dx, int16
        int     21h
        mov     ax, 2521h
        mov     dx, int21
        int     21h

        mov     es, [2Ch]         ; the environment is not needed
        mov     ah, 49h
        int     21h

        mov     dx, (residentEnd - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

; Reads the header key before the hooks exist, so the plain INT 21h is
; the one to use; fetchKey calls old21, which must point there already.
fetchKeyAtInstall:
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21+2], es
        mov     ax, [endKey]
        call    fetchKey
        ret

conBuf  equ     install
logBuf  equ     conBuf + kConBufSize
roTable equ     logBuf + kLogBufSize
residentEnd equ roTable + kRoTableSize
