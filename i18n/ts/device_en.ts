<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>DublRoutines</name>
    <message>
        <source>Не удалось сохранить резервную информацию!</source>
        <translation>Could not save the backup data!</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Операция не выполнена! </source>
        <translation>Operation failed! </translation>
    </message>
    <message>
        <source>Не удалось очистить карту! </source>
        <translation>Could not wipe the token! </translation>
    </message>
    <message>
        <source>Не удалось записать резервную информацию! </source>
        <translation>Could not write the backup data! </translation>
    </message>
    <message>
        <source>Ошибка формирования информации для дублирования.</source>
        <translation>Could not prepare the data for duplication.</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Подключите только основное устройство КЕЛВО, с которого будет делаться дублирование. Другие КЕЛВО надо отключить.</source>
        <translation>Attach only the main KELVO token, the one to be duplicated. Detach any other KELVO tokens.</translation>
    </message>
    <message>
        <source>Не удалось сформировать дублируемую информацию! </source>
        <translation>Could not prepare the data to duplicate! </translation>
    </message>
    <message>
        <source>Подключите только основное устройство КЕЛВО, с которого будет делаться резервная копия. Другие КЕЛВО надо отключить.</source>
        <translation>Attach only the main KELVO token, the one to be backed up. Detach any other KELVO tokens.</translation>
    </message>
    <message>
        <source>Не удалось сформировать резервную информацию! </source>
        <translation>Could not prepare the backup data! </translation>
    </message>
    <message>
        <source>Ошибка формирования информации для резервирования.</source>
        <translation>Could not prepare the data for the backup.</translation>
    </message>
    <message>
        <source>Не удалось очистить карту! (%1)</source>
        <translation>Could not wipe the token! (%1)</translation>
    </message>
    <message>
        <source>Не удалось скопировать Блокнот! (%1)</source>
        <translation>Could not copy the Notepad! (%1)</translation>
    </message>
    <message>
        <source>Подключите только устройство КЕЛВО, котрое будет дублем основного. Другие КЕЛВО надо отключить.<byte value="xd"/>
Внимание! Вся предыдущая информация с данного КЕЛВО будет удалена!</source>
        <translation>Attach only the KELVO token that is to become the duplicate of the main one. Detach any other KELVO tokens.<byte value="xd"/>
Warning! All earlier data on this KELVO will be deleted!</translation>
    </message>
    <message>
        <source>Не удалось записать дублируемую информацию! (%1)</source>
        <translation>Could not write the duplicated data! (%1)</translation>
    </message>
    <message>
        <source>Подключите только резервное устройство КЕЛВО, на которое будет записываться резервная копия. Другие КЕЛВО надо отключить.<byte value="xd"/>
Внимание! Вся предыдущая информация с данного КЕЛВО будет удалена!</source>
        <translation>Attach only the backup KELVO token, the one the backup is to be written to. Detach any other KELVO tokens.<byte value="xd"/>
Warning! All earlier data on this KELVO will be deleted!</translation>
    </message>
    <message>
        <source>Не удалось записать резервную информацию! (%1)</source>
        <translation>Could not write the backup data! (%1)</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Не удалось подключиться к КЕЛВО.<byte value="xd"/>
%1</source>
        <translation>Could not connect to KELVO.<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>Не удалось сформировать запрос на резервирование! </source>
        <translation>Could not create the backup request! </translation>
    </message>
    <message>
        <source>Подключите только резервное устройство КЕЛВО, на которое будет записываться резервная копия. Другие КЕЛВО надо отключить.</source>
        <translation>Attach only the backup KELVO token, the one the backup is to be written to. Detach any other KELVO tokens.</translation>
    </message>
    <message>
        <source>Некорректный файл с резервной копией</source>
        <translation>Invalid backup file</translation>
    </message>
    <message>
        <source>Действие отменено</source>
        <translation>Action cancelled</translation>
    </message>
    <message>
        <source>Не удалось без ошибок прочитать Блокнот основного КЕЛВО. Перенести остальные данные без Блокнота?</source>
        <translation>The main KELVO&apos;s Notepad could not be read without errors. Transfer the other data without the Notepad?</translation>
    </message>
    <message>
        <source>Резервное устройство КЕЛВО очищено, данный файл с резервной копией для него больше не подходит. Необходимо сформировать на нём новый запрос на резервирование и получить новый файл с резервной копией.</source>
        <translation>The backup KELVO has been wiped; this backup file no longer fits it. Create a new backup request on it and get a new backup file.</translation>
    </message>
    <message>
        <source>Если повторная запись из этого файла не удастся, необходимо сформировать на резервном устройстве КЕЛВО новый запрос на резервирование и получить новый файл с резервной копией.</source>
        <translation>If writing from this file fails again, create a new backup request on the backup KELVO and get a new backup file.</translation>
    </message>
</context>
<context>
    <name>kelvo::app::DeviceSettingsPage</name>
    <message>
        <source>Управление устройством</source>
        <translation>Token management</translation>
    </message>
    <message>
        <source>Сделать дубликат</source>
        <translation>Make a duplicate</translation>
    </message>
    <message>
        <source>Очистить устройство</source>
        <translation>Wipe the token</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных сообщений с помощью данного экземпляра КЕЛВО будет невозможно!<byte value="xd"/>
Нажмите &apos;ОК&apos; для подтверждения действия.</source>
        <translation>Warning! All keys and groups will be deleted. Messages encrypted earlier with this KELVO can no longer be decrypted!<byte value="xd"/>
Press &apos;OK&apos; to confirm.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Все данные с КЕЛВО удалены</source>
        <translation>All data has been deleted from the KELVO</translation>
    </message>
</context>
<context>
    <name>kelvo::app::DublCardPage</name>
    <message>
        <source>PUK основного КЕЛВО</source>
        <translation>PUK of the main KELVO</translation>
    </message>
    <message>
        <source>Необходимо ввести PUK основного КЕЛВО</source>
        <translation>Enter the PUK of the main KELVO</translation>
    </message>
    <message>
        <source>ПИН основного КЕЛВО</source>
        <translation>PIN of the main KELVO</translation>
    </message>
    <message>
        <source>Необходимо ввести ПИН основного КЕЛВО</source>
        <translation>Enter the PIN of the main KELVO</translation>
    </message>
    <message>
        <source>PUK дубля КЕЛВО</source>
        <translation>PUK of the duplicate KELVO</translation>
    </message>
    <message>
        <source>Необходимо ввести PUK дубля КЕЛВО</source>
        <translation>Enter the PUK of the duplicate KELVO</translation>
    </message>
    <message>
        <source>ПИН дубля КЕЛВО</source>
        <translation>PIN of the duplicate KELVO</translation>
    </message>
    <message>
        <source>Необходимо ввести ПИН дубял КЕЛВО</source>
        <translation>Enter the PIN of the duplicate KELVO</translation>
    </message>
    <message>
        <source>Сделать дубликат</source>
        <translation>Make a duplicate</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ошибка формирования информации для дублирования.</source>
        <translation>Could not prepare the data for duplication.</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Дублирование КЕЛВО успешно завершено</source>
        <translation>KELVO duplication completed successfully</translation>
    </message>
</context>
<context>
    <name>kelvo::app::DublCardPageNew</name>
    <message>
        <source>Резервная копия</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>Создать запрос<byte value="xd"/>
для резервирования</source>
        <translation>Create a request<byte value="xd"/>
for the backup</translation>
    </message>
    <message>
        <source>Считать данные<byte value="xd"/>
для резервирования</source>
        <translation>Read the data<byte value="xd"/>
for the backup</translation>
    </message>
    <message>
        <source>Записать зарезервированные<byte value="xd"/>
данные</source>
        <translation>Write the backed-up<byte value="xd"/>
data</translation>
    </message>
</context>
<context>
    <name>kelvo::app::DublDialog</name>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Создать запрос</source>
        <translation>Create request</translation>
    </message>
    <message>
        <source>Получить данные</source>
        <translation>Get data</translation>
    </message>
    <message>
        <source>Записать данные</source>
        <translation>Write data</translation>
    </message>
    <message>
        <source>ПИН</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PUK</source>
        <translation>PUK</translation>
    </message>
    <message>
        <source>Парольная фраза резервной копии</source>
        <translation>Backup pass phrase</translation>
    </message>
    <message>
        <source>Запрос на резервирование</source>
        <translation>Backup request</translation>
    </message>
    <message>
        <source>Необходимо ввести ПИН</source>
        <translation>Enter the PIN</translation>
    </message>
    <message>
        <source>Необходимо ввести PUK</source>
        <translation>Enter the PUK</translation>
    </message>
    <message>
        <source>Необходимо ввести парольную фразу</source>
        <translation>Enter the pass phrase</translation>
    </message>
    <message>
        <source>Необходимо ввести запрос на резервирование</source>
        <translation>Enter the backup request</translation>
    </message>
    <message>
        <source>Не удалось сформировать запрос на резервирование!</source>
        <translation>Could not create the backup request!</translation>
    </message>
    <message>
        <source>Нижеприведенные данные необходимо ввести в форму при формировании файла для резервирования. Данные автоматически скопированы в буфер обмена. <byte value="xd"/>
<byte value="xd"/>
Данные для отправки:</source>
        <translation>Enter the data below in the form when the backup file is made. The data has been copied to the clipboard. <byte value="xd"/>
<byte value="xd"/>
Data to send:</translation>
    </message>
    <message>
        <source>Сохранить резервную информацию в:</source>
        <translation>Save the backup data to:</translation>
    </message>
    <message>
        <source>Ошибка формирования информации для резервирования.</source>
        <translation>Could not prepare the data for the backup.</translation>
    </message>
    <message>
        <source>Не удалось сохранить резервную информацию!</source>
        <translation>Could not save the backup data!</translation>
    </message>
    <message>
        <source>Выберите файл с данными для резервной копии</source>
        <translation>Choose the file with the backup data</translation>
    </message>
    <message>
        <source>Не выбран файл с резервной копией</source>
        <translation>No backup file chosen</translation>
    </message>
    <message>
        <source>Резервирование КЕЛВО успешно завершено</source>
        <translation>KELVO backup completed successfully</translation>
    </message>
</context>
</TS>
